/*
 * Checks the way from flag values to JSON: a case fills an options struct, NewPatch builds the pod
 * entry from it, and the text MarshalJSON gives is compared in full. Refused input takes the same
 * way and ends as a prefixed message, so good and bad flag values share one table layout. Cases
 * start from fresh options and do not depend on each other. ParseQuantity is also called directly,
 * which shows the stored marker and the parser's own error text.
 */
#include "pkg/command/resources/workloads/container_resources.h"

#include <gtest/gtest.h>

#include <functional>

namespace veltrane::command::resources::workloads {
namespace {

using Options = ContainerResourcesPatchOptions;

// Folds success and both failure stages into one string, so a case needs a single comparison. The
// prefixes differ so that a flag refused by NewPatch cannot be mistaken for a patch that was built
// but could not be written.
std::string Marshal(const Options& opts) {
  auto patch = opts.NewPatch();
  if (!patch) return "error: " + patch.error().Message();
  auto text = patch->MarshalJSON();
  if (!text) return "marshal error: " + text.error().Message();
  return *text;
}

// `set` changes default-constructed options, and `want` is the whole text from Marshal, including
// the "error: " prefix where a failure is expected.
struct Case {
  const char* label;
  std::function<void(Options&)> set;
  std::string want;
};

// The expected texts depend on members being written in key order: "limits" comes before
// "requests" and "max" before "min", whatever order the settings were applied in. With no flags
// "values" is still written, as an empty object, while the name and the container list are left
// out.
TEST(ContainerResourcesPatchTest, FlagsBecomeOnePodEntry) {
  const Case cases[] = {
      {"no flags", [](Options&) {}, R"({"values":{}})"},
      {"pod name only", [](Options& o) { o.pod_name = "web"; }, R"({"name":"web","values":{}})"},
      {"requests only", [](Options& o) { o.requests_only = {"app"}; },
       R"({"values":{"containerResources":[{"containerName":"app","limits":{)"
       R"("cpu":{"patchPath":"-","preserve":true},"memory":{"patchPath":"-","preserve":true}}}]}})"},
      {"requests raise limits if needed", [](Options& o) { o.requests_raise_limits_if_needed = {"app"}; },
       R"({"values":{"containerResources":[{"containerName":"app","limits":{)"
       R"("cpu":{"preserveAsMin":true,"preserveUnsetOnly":true},)"
       R"("memory":{"preserveAsMin":true,"preserveUnsetOnly":true}}}]}})"},
      {"requests and limits with a cpu limit maximum",
       [](Options& o) {
         // The policy list gives both resources a ratio of 2. The cpu maximum is applied
         // afterwards and joins the same cpu limits object, leaving the ratio in place.
         o.requests_and_limits = {"app"};
         o.cpu.limits_max = {{"app", "2"}};
       },
       R"({"values":{"containerResources":[{"containerName":"app","limits":{)"
       R"("cpu":{"limitRequestRatio":2,"max":"2"},"memory":{"limitRequestRatio":2}}}]}})"},
      {"do not optimize", [](Options& o) { o.do_not_optimize = {"app"}; },
       R"({"values":{"containerResources":[{"containerName":"app",)"
       R"("limits":{"cpu":{"patchPath":"-","preserve":true},"memory":{"patchPath":"-","preserve":true}},)"
       R"("requests":{"cpu":{"patchPath":"-","preserve":true},"memory":{"patchPath":"-","preserve":true}}}]}})"},
      {"policy by map",
       [](Options& o) {
         // The map form reaches one resource, so cpu gets no entry here; the list form of the same
         // policy writes both.
         o.memory.optimization_policy = {{"app", "RequestsOnly"}};
       },
       R"({"values":{"containerResources":[{"containerName":"app","limits":{)"
       R"("memory":{"patchPath":"-","preserve":true}}}]}})"},
      {"removal marker and a canonical quantity",
       [](Options& o) {
         // "-" is held as -1 and comes out as null. Quantities are rewritten in canonical form:
         // 0.5 cpu becomes 500m, and 1024Mi becomes 1Gi.
         o.cpu.requests_min = {{"app", "-"}};
         o.cpu.requests_max = {{"app", "0.5"}};
         o.memory.limits_min = {{"app", "1024Mi"}};
         o.memory.limits_max = {{"app", "-"}};
       },
       R"({"values":{"containerResources":[{"containerName":"app",)"
       R"("limits":{"memory":{"max":null,"min":"1Gi"}},"requests":{"cpu":{"max":"500m","min":null}}}]}})"},
      {"goal in any letter case",
       [](Options& o) {
         // Goals are matched without regard to case and written in lower case, unlike policies,
         // which must match exactly.
         o.cpu.optimization_goal = {{"app", "Savings"}};
       },
       R"({"values":{"containerResources":[{"containerName":"app","requests":{"cpu":{"goal":"savings"}}}]}})"},
      {"ratios keep their 32-bit form",
       [](Options& o) {
         // 1.5 is exact in binary, but 0.1 is not: a 32-bit 0.1 widened to 64 bits would print as
         // about 0.1000000015. The expected 0.1 holds only if the number is written at 32-bit
         // precision.
         o.memory.limit_request_ratio = {{"app", "1.5"}};
         o.cpu.limit_request_ratio = {{"app", "0.1"}};
       },
       R"({"values":{"containerResources":[{"containerName":"app",)"
       R"("limits":{"cpu":{"limitRequestRatio":0.1},"memory":{"limitRequestRatio":1.5}}}]}})"},
      {"dash names the entry without a container name",
       [](Options& o) {
         // The cpu and memory settings under "-" must meet in one entry, which has no
         // containerName member.
         o.cpu.requests_min = {{"-", "1"}};
         o.memory.requests_min = {{"-", "1Mi"}};
       },
       R"({"values":{"containerResources":[{"requests":{"cpu":{"min":"1"},"memory":{"min":"1Mi"}}}]}})"},
      {"any member written -1 is removed, a dash path is kept",
       [](Options& o) {
         // The null replacement looks at the finished text of a member, not at the setting it came
         // from, so a path or format of "-1" is removed too. A path of "-" is not parsed as a
         // quantity and stays as it is.
         o.cpu.requests_patch_path = {{"app", "-1"}};
         o.cpu.limits_patch_path = {{"app", "-"}};
         o.memory.requests_patch_format = {{"app", "{{ .Value }}"}};
         o.memory.limits_patch_format = {{"app", "-1"}};
       },
       R"({"values":{"containerResources":[{"containerName":"app",)"
       R"("limits":{"cpu":{"patchPath":"-"},"memory":{"patchFormat":null}},)"
       R"("requests":{"cpu":{"patchPath":null},"memory":{"patchFormat":"{{ .Value }}"}}}]}})"},
      {"one entry per container, in the order first mentioned",
       [](Options& o) {
         // The names are deliberately out of alphabetical order, to show that entries are not
         // sorted. The cpu minimum for "b" must find the entry the list made instead of adding a
         // second one.
         o.requests_only = {"b", "a"};
         o.cpu.requests_min = {{"b", "1"}};
       },
       R"({"values":{"containerResources":[)"
       R"({"containerName":"b","limits":{"cpu":{"patchPath":"-","preserve":true},)"
       R"("memory":{"patchPath":"-","preserve":true}},"requests":{"cpu":{"min":"1"}}},)"
       R"({"containerName":"a","limits":{"cpu":{"patchPath":"-","preserve":true},)"
       R"("memory":{"patchPath":"-","preserve":true}}}]}})"},
  };
  for (const Case& c : cases) {
    Options opts;
    c.set(opts);
    EXPECT_EQ(Marshal(opts), c.want) << c.label;
  }
}

// The expected messages start with "error: ", so these texts must be refused while NewPatch builds
// the patch, before any JSON is written.
TEST(ContainerResourcesPatchTest, BadFlagTextsFailNamingTheSetting) {
  const Case cases[] = {
      {"requests minimum -1 is no removal marker",
       [](Options& o) {
         // -1 is how the marker is stored, but typed as a flag value it is a negative quantity;
         // removal has to be asked for with "-".
         o.cpu.requests_min = {{"app", "-1"}};
       },
       R"(error: invalid requests.cpu miniumum: "-1")"},
      {"requests maximum no quantity",
       [](Options& o) {
         o.memory.requests_max = {{"app", "lots"}};
       },
       R"(error: invalid requests.memory maximum: "lots")"},
      {"limits minimum negative",
       [](Options& o) {
         o.cpu.limits_min = {{"app", "-100m"}};
       },
       R"(error: invalid limits.cpu miniumum: "-100m")"},
      {"limits maximum empty",
       [](Options& o) {
         // A container given with an empty text is an error, not the same as a container left out
         // of the map.
         o.memory.limits_max = {{"app", ""}};
       },
       R"(error: invalid limits.memory maximum: "")"},
      {"unknown goal",
       [](Options& o) {
         o.cpu.optimization_goal = {{"app", "fast"}};
       },
       R"(error: invalid requests.cpu goal: "fast")"},
      {"dash is no ratio",
       [](Options& o) {
         // The quantity settings take "-" for removal; the ratio does not and refuses it as a bad
         // number.
         o.memory.limit_request_ratio = {{"app", "-"}};
       },
       R"(error: invalid limits.memory limit:request ratio: "-")"},
      {"negative ratio",
       [](Options& o) {
         o.cpu.limit_request_ratio = {{"app", "-0.5"}};
       },
       R"(error: invalid limits.cpu limit:request ratio: "-0.5")"},
      {"NaN ratio",
       [](Options& o) {
         // NaN compares false with everything, so a check for values below zero would not catch it
         // by itself.
         o.cpu.limit_request_ratio = {{"app", "NaN"}};
       },
       R"(error: invalid limits.cpu limit:request ratio: "NaN")"},
      {"infinite ratio",
       [](Options& o) {
         o.cpu.limit_request_ratio = {{"app", "+Inf"}};
       },
       R"(error: invalid limits.cpu limit:request ratio: "+Inf")"},
      {"ratio past the 32-bit range",
       [](Options& o) {
         // The largest finite 32-bit float is about 3.4e38, so 1e39 would fit a double but not the
         // stored ratio.
         o.memory.limit_request_ratio = {{"app", "1e39"}};
       },
       R"(error: invalid limits.memory limit:request ratio: "1e39")"},
      {"policy in the wrong letter case",
       [](Options& o) {
         o.cpu.optimization_policy = {{"app", "requestsonly"}};
       },
       "error: invalid cpu optimization policy: \"requestsonly\", must be one of: "
       "DoNotOptimize|RequestsAndLimits|RequestsRaiseLimitsIfNeeded|RequestsOnly"},
      {"memory is checked after cpu succeeded",
       [](Options& o) {
         // The valid cpu setting has already been applied when memory fails; the caller still gets
         // the error and no partial patch.
         o.cpu.requests_min = {{"app", "1"}};
         o.memory.optimization_policy = {{"app", "Fastest"}};
       },
       "error: invalid memory optimization policy: \"Fastest\", must be one of: "
       "DoNotOptimize|RequestsAndLimits|RequestsRaiseLimitsIfNeeded|RequestsOnly"},
  };
  for (const Case& c : cases) {
    Options opts;
    c.set(opts);
    EXPECT_EQ(Marshal(opts), c.want) << c.label;
  }
}

// The marker shares its value with an ordinary negative number, so negative input must be refused
// to keep the two apart. Zero is accepted, and a blank between number and unit is not.
TEST(ContainerResourcesPatchTest, ParseQuantity) {
  auto marker = ParseQuantity("-");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->String(), "-1");
  auto zero = ParseQuantity("0");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->String(), "0");
  auto negative = ParseQuantity("-2Gi");
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().Message(), "negative quantity");
  EXPECT_FALSE(ParseQuantity("2 Gi"));
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
