/*
 * Runs a table of targets through CheckedResourceKindName, comparing the exact argument for good
 * ones and the start of the error message for bad ones. Each refused row spoils one part of an
 * otherwise valid target.
 */
#include "pkg/command/internal/patch/resource_argument.h"

#include <gtest/gtest.h>

namespace veltrane::command::internal::patch {
namespace {

TEST(CheckedResourceKindName, WellFormedTargetsAndRefusals) {
  // An API version without a group leaves a trailing dot, as in "ConfigMap.v1./settings". The
  // refusals include option-like texts, extra slashes, capitals in a name or version, and empty
  // parts.
  struct Case {
    std::string api_version, kind, name, want;  // want "" for a refusal
  } cases[] = {
      {"apps/v1", "Deployment", "web", "Deployment.v1.apps/web"},
      {"v1", "ConfigMap", "settings", "ConfigMap.v1./settings"},
      {"batch/v1beta1", "CronJob", "nightly.job-1", "CronJob.v1beta1.batch/nightly.job-1"},
      {"tunora.example.com/v2alpha1", "Optimizer2", "a", "Optimizer2.v2alpha1.tunora.example.com/a"},
      {"apps/v1", "Deployment", "--all", ""},
      {"apps/v1", "Deployment", "web/other", ""},
      {"apps/v1", "Deployment", "Web", ""},
      {"apps/v1", "Deployment", "", ""},
      {"apps/v1", "Deploy ment", "web", ""},
      {"apps/v1", "Deployment,Secret", "web", ""},
      {"apps/v1", "-Deployment", "web", ""},
      {"apps/v1", "", "web", ""},
      {"apps/../v1", "Deployment", "web", ""},
      {"apps/V1", "Deployment", "web", ""},
      {"", "Deployment", "web", ""},
      {"--server=x/v1", "Deployment", "web", ""},
      {"a/b/v1", "Deployment", "web", ""},
  };
  for (const Case& c : cases) {
    auto got = CheckedResourceKindName(c.api_version, c.kind, c.name);
    if (c.want.empty()) {
      // The streamed message is evaluated only if the expectation fails, which is when got holds a
      // value, so *got is valid there.
      EXPECT_FALSE(got) << c.api_version << " " << c.kind << " " << c.name << " gave " << *got;
      if (!got) {
        EXPECT_TRUE(got.error().Message().starts_with("refusing to patch a target with the "));
      }
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace veltrane::command::internal::patch
