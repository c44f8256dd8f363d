/*
 * Checks how defaulting fills an Application. Each test builds a record, directly or by reading
 * JSON, calls Default() on it once, and compares the outcome as JSON text or field by field.
 * Configuration is covered apart from scenarios and objectives, whose derived names, weights and
 * latency statistics are pinned.
 */
#include "benchvale-controller/pkg/application/api/apps/v1alpha1/types.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace benchvale_controller::application::api::apps::v1alpha1 {
namespace {

// EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function; after a failed read
// the test goes on with whatever was filled.
Application Read(std::string_view json) {
  Application a;
  platform::core::Status err = platform::json::Unmarshal(json, a);
  EXPECT_FALSE(err) << err.Message();
  return a;
}

// An error's message takes the place of the JSON, so a failed write shows up in the comparison.
std::string Json(const Application& a) {
  auto out = platform::json::Marshal(a);
  return out ? *out : out.error().Message();
}

TEST(ApplicationDefaults, Configuration) {
  Application a;
  a.Default();
  EXPECT_EQ(
      Json(a),
      R"({"metadata":{"creationTimestamp":null},"configuration":[{"containerResources":{"group":"apps|extensions","kind":"Deployment|StatefulSet","path":"/spec/template/spec/containers/[name={ .ContainerName }]/resources","resources":["cpu","memory"],"create":true}}]})");

  // The label selector moves from selector to the filter and the old field ends up empty, while a
  // path already given survives.
  a = Read(R"({"configuration":[{"containerResources":{"selector":"app=web","kind":"Deployment","path":"/x"}},
                                 {"replicas":{"group":"apps","kind":"StatefulSet"}}, {"environmentVariable":{}}]})");
  a.Default();
  const auto& c = *a.configuration[0].container_resources;
  EXPECT_EQ(c.filter.label_selector, "app=web");
  EXPECT_EQ(c.selector, "");
  EXPECT_TRUE(c.create_if_not_present);
  EXPECT_EQ(c.path, "/x");
  EXPECT_EQ(c.resources, (std::vector<std::string>{"cpu", "memory"}));
  EXPECT_EQ(a.configuration[1].replicas->path, "/spec/replicas");
  EXPECT_EQ(a.configuration[1].replicas->filter.group, "apps");
  EXPECT_EQ(a.configuration[2].environment_variable->path,
            "/spec/template/spec/containers/[name={ .ContainerName }]/env/[name={ .VariableName }]/value");
}

TEST(ApplicationDefaults, ScenariosAndObjectives) {
  Application a = Read(R"({"scenarios":[{"locust":{"locustfile":"locustfile.py"}},
      {"veltranePerf":{"testCase":"My_Test"}}, {"k6":{}}, {"custom":{"image":"registry/group/app:1.2"}},
      {"veltranePerf":{"testCaseFile":"/tests/Checkout_Flow.js"}}],
    "objectives":[{"goals":[{"name":"p99_latency"}]}, {"goals":[{"name":"cost"}]},
      {"goals":[{"name":"a","requests":{}},{"name":"b","duration":"trial"},{"name":"c","errorRate":"requests"}]},
      {}, {"goals":[{"name":"CPU_Requests"},{"name":"latency"},{"requests":{}}]}]})");
  a.Default();
  std::vector<std::string> names;
  for (const auto& s : a.scenarios) names.push_back(s.name);
  // Names come from the test case, the image or the file: "registry/group/app:1.2" gives "app",
  // "/tests/Checkout_Flow.js" gives "checkout-flow". "default" may repeat.
  EXPECT_EQ(names, (std::vector<std::string>{"default", "my-test", "default", "app", "checkout-flow"}));

  const auto& o0 = a.objectives[0];
  EXPECT_EQ(o0.name, "p99_latency-vs-cost");
  // Stops here on a wrong count, as the lines below index the added goals.
  ASSERT_EQ(o0.goals.size(), 3u);
  EXPECT_EQ(o0.goals[0].latency, "percentile_99");
  EXPECT_EQ(o0.goals[1].requests->weights.at("cpu").String(), "17");
  // The added error goal is capped at 50m, that is 0.05, and stays out of the objective's name.
  EXPECT_EQ(o0.goals[2].name, "error-ratio");
  EXPECT_EQ(o0.goals[2].max->String(), "50m");
  EXPECT_EQ(o0.goals[2].optimize, false);
  EXPECT_TRUE(o0.goals[2].ignorable);
  EXPECT_EQ(a.objectives[1].name, "cost-vs-p95-latency");
  ASSERT_EQ(a.objectives[1].goals.size(), 3u);
  EXPECT_EQ(a.objectives[1].goals[1].latency, "percentile_95");
  EXPECT_EQ(a.objectives[2].name, "default");
  EXPECT_EQ(a.objectives[3].name, "default");
  EXPECT_TRUE(a.objectives[3].goals.empty());
  // "CPU_Requests" weighs cpu alone, plain "latency" names no statistic and stays unset, and an
  // unnamed requests goal gets both its name and two weights.
  const auto& g = a.objectives[4].goals;
  EXPECT_EQ(g[0].requests->weights.size(), 1u);
  EXPECT_EQ(g[0].requests->weights.at("cpu").String(), "1");
  EXPECT_FALSE(g[1].latency);
  EXPECT_EQ(g[2].name, "requests");
  EXPECT_EQ(g[2].requests->weights.size(), 2u);
  EXPECT_EQ(FixLatency("P-95"), "percentile_95");
  EXPECT_EQ(FixLatency("average"), "mean");
  EXPECT_EQ(FixLatency("p90"), "");
}

}  // namespace
}  // namespace benchvale_controller::application::api::apps::v1alpha1
