/*
 * Pins that the management records write their keys even when unset, and that the node affinity
 * flag reads as false unless an accepted form of true arrives.
 */
#include "veltrane-sdk/pkg/api/management/parameters.h"

#include <gtest/gtest.h>

namespace veltrane_sdk::api::management {
namespace {

TEST(ManagementParametersTest, KeysAreAlwaysWritten) {
  EXPECT_EQ(ClusterID{}.MarshalValues().Encode(), "ClusterID=");
  EXPECT_EQ(WorkloadID{"w-1"}.MarshalValues().Encode(), "WorkloadID=w-1");
  EXPECT_EQ(NodeAffinityPreview{}.MarshalValues().Encode(), "node-affinity-preview=false");
  EXPECT_EQ(NodeAffinityPreview{true}.MarshalValues().Encode(), "node-affinity-preview=true");
}

TEST(ManagementParametersTest, NodeAffinityPreviewReadsTheUsualBooleansAndFalseOtherwise) {
  for (std::string text : {"1", "t", "T", "TRUE", "true", "True"}) {
    NodeAffinityPreview p;
    p.UnmarshalValues(platform::url::Values{{"node-affinity-preview", {text}}});
    EXPECT_TRUE(p.enabled) << text;
  }
  // Starting from true shows that reading overwrites the flag; from the default false, a reader
  // that did nothing would pass too.
  for (std::string text : {"0", "false", "yes", ""}) {
    NodeAffinityPreview p{true};
    p.UnmarshalValues(platform::url::Values{{"node-affinity-preview", {text}}});
    EXPECT_FALSE(p.enabled) << text;
  }
  // Here the key itself is missing, not just its text.
  NodeAffinityPreview absent{true};
  absent.UnmarshalValues({});
  EXPECT_FALSE(absent.enabled);
}

}  // namespace
}  // namespace veltrane_sdk::api::management
