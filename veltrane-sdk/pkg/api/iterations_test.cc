/*
 * Pins down which settings of a workload scan carry over to its overview and which fall back to
 * defaults, then checks the encoded form of the list query built from the same scan.
 */
#include "veltrane-sdk/pkg/api/iterations.h"

#include <gtest/gtest.h>

namespace veltrane_sdk::api {
namespace {

TEST(WorkloadIterationTest, OverviewIsSerialStrictAndWithoutSelector) {
  WorkloadIteration it;
  it.chunk_size = 500;
  // This and the next two settings differ from their defaults on purpose: were Overview to copy
  // concurrency or ignore_not_found, the checks for 0 and false would fail.
  it.concurrency = 8;
  it.ignore_not_found = true;
  it.selector = "app=web";
  it.state = {"Created"};
  it.cluster_name = "c1";
  it.namespace_ = "ns";
  it.accept = [](const model::WorkloadItem&, int32_t) { return platform::core::Status(); };
  WorkloadOverviewIteration o = it.Overview();
  EXPECT_EQ(o.chunk_size, 500);
  EXPECT_EQ(o.concurrency, 0);
  EXPECT_FALSE(o.ignore_not_found);
  EXPECT_EQ(o.state, it.state);
  EXPECT_EQ(o.cluster_name, "c1");
  EXPECT_EQ(o.namespace_, "ns");
  EXPECT_TRUE(o.status_reason.empty());
  EXPECT_FALSE(o.accept);
  EXPECT_FALSE(o.handle);
  // The scan's list query: the page size as limit, never an offset.
  EXPECT_EQ(it.Query().MarshalValues().Encode(),
            "cluster=c1&labelSelector=app%3Dweb&limit=500&namespace=ns&state=Created");
}

}  // namespace
}  // namespace veltrane_sdk::api
