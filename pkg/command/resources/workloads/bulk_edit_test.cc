/*
 * Checks that UpdateBulkEditIter rewrites the selector in place with the exclusion added, and
 * leaves it alone when it does not parse.
 */
#include "pkg/command/resources/workloads/bulk_edit.h"

#include <gtest/gtest.h>

namespace veltrane::command::resources::workloads {
namespace {

// The values are in sorted order, though the code under test lists workload-optimizer first.
constexpr std::string_view kManaged = "veltrane.example/managed-by notin (cluster-annotation,workload-optimizer)";

TEST(UpdateBulkEditIterTest, ExclusionJoinsTheSelectorInKeyOrder) {
  // An empty selector is valid and yields the exclusion alone. In the third case both the keys and
  // the values of zone come back sorted.
  const std::pair<std::string, std::string> cases[] = {
      {"", std::string(kManaged)},
      {"tier=front", "tier=front," + std::string(kManaged)},
      {"zone in (b,a),app", "app," + std::string(kManaged) + ",zone in (a,b)"},
      // Asking for managed workloads still gets the exclusion beside it.
      {"veltrane.example/managed-by=workload-optimizer",
       std::string(kManaged) + ",veltrane.example/managed-by=workload-optimizer"},
  };
  for (const auto& [selector, want] : cases) {
    veltrane_sdk::api::WorkloadIteration it;
    it.selector = selector;
    // A Status converts to true when it holds an error.
    ASSERT_FALSE(UpdateBulkEditIter(it)) << selector;
    EXPECT_EQ(it.selector, want) << selector;
  }
}

TEST(UpdateBulkEditIterTest, SelectorThatDoesNotParseIsLeftAsItWas) {
  veltrane_sdk::api::WorkloadIteration it;
  it.selector = "tier in";
  EXPECT_TRUE(UpdateBulkEditIter(it));
  EXPECT_EQ(it.selector, "tier in");
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
