/*
 * Pins how the management answers map to and from JSON, and that a record read from the service
 * refuses to become an apply patch. One flat JSON object is decoded into the nested parts of an
 * answer, and default-built records are encoded to show what is written when nothing was set. The
 * death tests run each refusal in a child process, because it ends the process with code 2.
 */
#include "veltrane-sdk/pkg/api/management/model/records.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace veltrane_sdk::api::management::model {
namespace {

TEST(ManagementRecordsTest, AnswersHoldTheirPartsInlineAndWriteEveryField) {
  GetWorkloadConfigOK ok;
  ASSERT_FALSE(platform::json::Unmarshal(
      R"({"viewOnly":true,"managedInCluster":false,"schedule":{"expression":"P1D"},)"
      R"("autoDeploy":{"enabled":null,"thresholds":{"cpu":{"unit":"1","percent":"5"},"memory":{"unit":"","percent":""}}},)"
      R"("containers":[{"name":"app","cpu":{"optimizationPolicy":"RequestsOnly","limitRequestRatio":"2.0"}}]})",
      ok));
  EXPECT_TRUE(ok.workload_summary.view_only);
  EXPECT_EQ(ok.workload_config.schedule.expression, "P1D");
  // A JSON null leaves the optional empty, which keeps "not decided" apart from an explicit false.
  EXPECT_FALSE(ok.workload_config.auto_deploy.enabled.has_value());
  EXPECT_EQ(ok.workload_config.auto_deploy.thresholds.cpu.percent, "5");
  ASSERT_EQ(ok.workload_config.containers.size(), 1u);
  EXPECT_EQ(ok.workload_config.containers[0].cpu.limit_request_ratio, "2.0");

  GetWorkloadPatchesOK patches;
  auto text = platform::json::Marshal(patches);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"nodeAffinityPreviewAvailable":false,"patches":[]})");
  WorkloadConfigAutoDeploy unset;
  // Unset fields are still written, as null or as empty strings.
  EXPECT_EQ(*platform::json::Marshal(unset),
            R"({"enabled":null,"thresholds":{"cpu":{"unit":"","percent":""},"memory":{"unit":"","percent":""}}})");
}

TEST(ManagementRecordsDeathTest, AReadRecordIsNoApplyRepresentation) {
  EXPECT_EXIT((void)WorkloadConfig{}.AsApplyPatch(), ::testing::ExitedWithCode(2),
              "Do not use WorkloadConfig as an apply representation");
  EXPECT_EXIT((void)GetWorkloadConfigOK{}.AsApplyPatch(), ::testing::ExitedWithCode(2),
              "Do not use WorkloadConfig as an apply representation");
}

}  // namespace
}  // namespace veltrane_sdk::api::management::model
