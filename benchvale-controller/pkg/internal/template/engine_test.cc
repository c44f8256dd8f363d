/*
 * Checks rendered templates, or the error messages they give, for metric queries, patches and
 * chart values. Nearly every case starts from the trial that TrialIn builds, so the expected
 * numbers follow from its assignments and its two times. Metric cases go through Query, which
 * folds success and failure into one string, so a single table can hold both kinds of result.
 * Patch and chart value cases call their render functions directly and look at the result. One
 * test also writes the rendered queries to a temporary rules file and runs promtool on it, so that
 * program must be installed.
 */
#include "benchvale-controller/pkg/internal/template/engine.h"

#include <gtest/gtest.h>

#include "platform/core/file.h"
#include "platform/proc/command.h"
#include "platform/testutil/temp_dir.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::internal::tmpl {
namespace {

namespace v1beta2 = api::v1beta2;
using platform::value::Value;

// The two times lie 300 seconds apart, which is where "300s" in .Range and "[300s]" in the built
// queries come from. The assignments cover both kinds, the number 1500 and the text "fast";
// changing any of these values changes expected texts in several tests.
v1beta2::Trial TrialIn(std::string ns) {
  v1beta2::Trial t;
  t.metadata.name = "tune-007";
  t.metadata.namespace_ = std::move(ns);
  t.spec.assignments = {{"cpu", v1beta2::IntOrString::FromInt(1500)},
                        {"mode", v1beta2::IntOrString::FromString("fast")}};
  platform::value::TimeValue start;
  start.unix_seconds = 1700000000;
  platform::value::TimeValue end = start;
  end.unix_seconds += 300;
  t.status.start_time = v1beta2::Time{start};
  t.status.completion_time = v1beta2::Time{end};
  return t;
}

// Returns the rendered query, or "error: " and the message when rendering fails. The metric sets
// no error query and the second half of the pair is dropped. Without a target the template sees a
// null value, which is how the missing pod list case arises.
std::string Query(std::string_view text, const v1beta2::Trial& trial, const Value& target = Value()) {
  v1beta2::Metric m{.name = "m", .query = std::string(text)};
  auto r = RenderMetricQueries(m, trial, target);
  if (!r) return "error: " + r.error().Message();
  return r->first;
}

// Integer and floating input differ: GB of the int64 1500000000 divides to 1, while 1.5e9 gives
// 1.5. percent drops the fraction, so 50 percent of 7 is 3, not 3.5. A text is not computed but
// gets the divisor appended, as in "x/1073741824". A duration whose end lies before its start
// gives 0 rather than -300.
TEST(Engine, FunctionsRenderAsTheirTablesSay) {
  v1beta2::Trial trial = TrialIn("ns");
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"{{ percent 200 15 }}", "30"},
      {"{{ percent 7 50 }}", "3"},
      {"{{ GB (int64 1500000000) }}", "1"},
      {"{{ GB 1.5e9 }}", "1.5"},
      {"{{ MB 5e12 }}", "5e+06"},
      {"{{ GiB \"x\" }}", "x/1073741824"},
      {"{{ duration .StartTime .CompletionTime }}", "300"},
      {"{{ duration .CompletionTime .StartTime }}", "0"},
      {"{{ .Range }}", "300s"},
      {"{{ .Values.cpu }} {{ .Values.mode }} {{ .Trial.Name }}", "1500 fast tune-007"},
      {"{{ resourceRequests .Pods \"cpu=1\" }}",
       "error: template: m:1:3: executing \"m\" at <resourceRequests .Pods \"cpu=1\">: "
       "error calling resourceRequests: missing pod list, the metric type "
       "may be incorrect"},
  };
  for (const auto& c : cases) EXPECT_EQ(Query(c.text, trial), c.want) << c.text;

  // Requests are summed in thousandths and then weighted: 500m of cpu is 500 at weight 1, and 1Gi
  // is 1073741824000, which weight 0.001 brings to 1.073741824e+09. The init container asks for 4
  // cpus, which would add 4000, so the expected 500 also shows that init containers are left out.
  auto pods = platform::yaml::DecodeText(
      "kind: PodList\nitems:\n- spec:\n    containers:\n    - resources: {requests: {cpu: 500m, memory: 1Gi}}\n"
      "    initContainers:\n    - resources: {requests: {cpu: '4'}}\n");
  ASSERT_TRUE(pods);
  EXPECT_EQ(Query("{{ resourceRequests .Pods \"cpu=1\" }}", trial, *pods), "500");
  EXPECT_EQ(Query("{{ resourceRequests .Pods \"memory=0.001\" }}", trial, *pods), "1.073741824e+09");
  EXPECT_NE(Query("{{ resourceRequests .Pods \"cpu=a\" }}", trial, *pods).find("unable to parse weight for cpu"),
            std::string::npos);
  EXPECT_NE(Query("{{ resourceRequests .Pods \"\" }}", trial, *pods).find("unable to parse weights"),
            std::string::npos);
  // A numeric assignment reaches the template as an int32, which the unit functions refuse even
  // though percent accepts it.
  EXPECT_NE(
      Query("{{ GB .Values.cpu }}", trial).find("wrong type for value; expected string, float64, int64; got int32"),
      std::string::npos);
}

// The functions take the Go types their table gives: an untyped integer
// constant is an int, which no unit function takes, and percent takes
// int32s only.
TEST(Engine, FunctionsRefuseOtherTypes) {
  v1beta2::Trial trial = TrialIn("ns");
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"{{ GB 1500000000 }}", "error calling GB: wrong type for value; expected string, float64, int64; got int"},
      {"{{ KiB 2048 }}", "error calling KiB: wrong type for value; expected string, float64, int64; got int"},
      {"{{ percent 3000000000 1 }}", "constant 3000000000 overflows int32"},
      {"{{ percent (int64 5) 1 }}", "wrong type for value; expected int32; got int64"},
      {"{{ percent 1.5 1 }}", "expected integer; found 1.5"},
      {"{{ cpuRequests .Trial }}", "wrong type for value; expected template.MetricData; got v1beta2.Trial"},
  };
  // The wanted text is only a fragment of the message, so the prefix is checked as well: it proves
  // that the rendering failed and did not merely print similar words.
  for (const auto& c : cases) {
    std::string got = Query(c.text, trial);
    EXPECT_TRUE(got.starts_with("error: ")) << c.text << ": " << got;
    EXPECT_NE(got.find(c.want), std::string::npos) << c.text << ": " << got;
  }
  // The int32 assignment is accepted here: 1500 * 50 / 100 is 750. For -7 the exact result is
  // -3.5, and -3 shows rounding toward zero rather than down.
  EXPECT_EQ(Query("{{ percent .Values.cpu 50 }} {{ percent -7 50 }}", trial), "750 -3");

  // A target that is no list of pods is no pod list, rather than an empty one.
  auto deployment = platform::yaml::DecodeText("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\n");
  ASSERT_TRUE(deployment);
  EXPECT_EQ(Query("{{ resourceRequests .Target \"cpu=1\" }}", trial, *deployment),
            "error: template: m:1:3: executing \"m\" at <resourceRequests .Target \"cpu=1\">: error calling "
            "resourceRequests: unable to get pod list: converting (apps/v1, Kind=Deployment) to (/v1, "
            "Kind=PodList): unknown conversion");
  // A plain List is judged item by item: the Pod passes even without an apiVersion, and the error
  // names the Service.
  auto mixed = platform::yaml::DecodeText("kind: List\nitems:\n- {kind: Pod}\n- {apiVersion: v1, kind: Service}\n");
  ASSERT_TRUE(mixed);
  EXPECT_NE(
      Query("{{ resourceRequests .Pods \"cpu=1\" }}", trial, *mixed).find("(/v1, Kind=Service) to (/v1, Kind=Pod)"),
      std::string::npos);
}

// The data are records: a misspelt field is the engine's execution error,
// and only a missing key of a map renders as the missing-value marker.
TEST(Engine, MisspeltFieldsFailTheRendering) {
  v1beta2::Trial trial = TrialIn("ns");
  const struct {
    std::string_view text, want;
  } metric[] = {
      {"{{ .Rnage }}",
       "error: template: m:1:3: executing \"m\" at <.Rnage>: can't evaluate field Rnage in type "
       "template.MetricData"},
      {"{{ .Trial.Nmae }}", "can't evaluate field Nmae in type v1beta2.Trial"},
      {"{{ .Values.nope }}", "<no value>"},
      {"{{ .Pods.kind }} {{ .Target.kind }}", "PodList PodList"},
      {"{{ .Trial.Name }} {{ .Trial.Namespace }} {{ .Values.cpu }}", "tune-007 ns 1500"},
  };
  // One target is read through both .Pods and .Target, so the two names must give the same value.
  Value target = Value::MakeMap({{"kind", "PodList"}});
  for (const auto& c : metric) {
    std::string got = Query(c.text, trial, target);
    EXPECT_NE(got.find(c.want), std::string::npos) << c.text << ": " << got;
  }
  const struct {
    std::string_view text, want;
  } patch[] = {
      {"spec:\n  replicas: {{ .Value.cpu }}\n",
       "template: patch:2:21: executing \"patch\" at <.Value.cpu>: can't evaluate field Value in type "
       "template.PatchData"},
      {"metadata: {name: '{{ .Trial.Nmae }}'}", "can't evaluate field Nmae in type v1.ObjectMeta"},
  };
  // .Trial has a different type here than in metric queries: the misspelt field is reported
  // against v1.ObjectMeta, not v1beta2.Trial, because patches see only the trial's metadata.
  for (const auto& c : patch) {
    auto r = RenderPatch({.patch = std::string(c.text)}, trial);
    ASSERT_FALSE(r) << c.text << ": " << *r;
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos) << r.error().Message();
  }
  // A missing key is no error, so the marker ends up as text in the JSON. The search leaves out
  // the angle brackets and so holds whether or not the JSON escapes them.
  auto missing = RenderPatch({.patch = "a: '{{ .Values.nope }}'\nb: {{ .Trial.Namespace }}"}, trial);
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_NE(missing->find("no value"), std::string::npos) << *missing;
  EXPECT_NE(missing->find(R"("b":"ns")"), std::string::npos) << *missing;
  auto helm = RenderHelmValue({.name = "mode", .value = v1beta2::IntOrString::FromString("{{ .Vaules.mode }}")}, trial);
  ASSERT_FALSE(helm);
  EXPECT_NE(helm.error().Message().find("can't evaluate field Vaules in type template.PatchData"), std::string::npos);
}

TEST(Engine, QueryBuildersMatchTheirSelectors) {
  v1beta2::Trial trial = TrialIn("ns");
  // The values of an "in" selector come out sorted, (b,a) as "a|b", so their order in the template
  // does not change the query. The namespace matcher comes first and the range is the trial's 300
  // seconds.
  std::string q = Query("{{ cpuRequests . \"app=web\" \"tier in (b,a)\" }}", trial);
  EXPECT_NE(q.find(R"(kube_pod_labels{namespace="ns",label_app="web",label_tier=~"a|b"}[300s])"), std::string::npos)
      << q;
  // The leading newline is part of the result; code that embeds a query in YAML, as the promtool
  // test does, has to cope with a blank first line.
  EXPECT_EQ(q.front(), '\n');
  EXPECT_EQ(q.back(), ')');
  EXPECT_NE(Query("{{ memoryRequests . }}", trial).find(R"(kube_pod_labels{namespace="ns"}[300s])"), std::string::npos);
  // A label already written with the "label_" prefix does not get it twice, and dots and slashes
  // in a label name become underscores.
  EXPECT_EQ(Query("{{ cpuRequests . \"label_app=web\" }}", trial), Query("{{ cpuRequests . \"app=web\" }}", trial));
  EXPECT_NE(Query("{{ cpuRequests . \"app.kubernetes.io/name=x\" }}", trial).find("label_app_kubernetes_io_name=\"x\""),
            std::string::npos);
  // In Prometheus an empty matcher also selects series that lack the label, which is how "!canary"
  // is expressed. A comparison such as "replicas>1" has no matcher form and fails the rendering.
  EXPECT_NE(Query("{{ cpuRequests . \"!canary\" }}", trial).find("label_canary=\"\""), std::string::npos);
  EXPECT_NE(Query("{{ cpuRequests . \"replicas>1\" }}", trial).find("unsupported label selector: replicas>1"),
            std::string::npos);
}

// Every query the four builders render parses in the real promtool.
TEST(Engine, RenderedQueriesParseInPromtool) {
  const char* builders[] = {"cpuUtilization", "memoryUtilization", "cpuRequests", "memoryRequests"};
  // Each non-empty entry starts with a space because it is appended directly after the "."
  // argument.
  const char* selectors[] = {"", " \"app=web\"", " \"app=web\" \"tier in (a,b)\" \"!canary\" \"env\" \"x!=y\""};
  std::string rules = "groups:\n- name: rendered\n  rules:\n";
  int n = 0;
  for (const char* b : builders) {
    for (const char* s : selectors) {
      std::string q = Query("{{ " + std::string(b) + " ." + s + " }}", TrialIn("prod"));
      // Stops at the first query that failed to render, since its error text would otherwise be
      // written into the rules file as an expression.
      ASSERT_EQ(q.find("error:"), std::string::npos) << q;
      rules += "  - record: rendered_" + std::to_string(n++) + "\n    expr: |";
      // Indents every line of the query by six spaces so that it stays inside the "|" block. At
      // the last line nl becomes q.size(), so at moves to q.size() + 1 and the loop ends.
      for (size_t at = 0, nl; at <= q.size(); at = nl + 1) {
        nl = q.find('\n', at);
        if (nl == std::string::npos) nl = q.size();
        rules += "\n      " + q.substr(at, nl - at);
      }
      rules += "\n";
    }
  }
  platform::testutil::TempDir dir("promtool");
  std::string path = dir.path() + "/rules.yaml";
  // A status converts to true when it holds an error, so false means the file was written.
  ASSERT_FALSE(platform::core::WriteFileAtomic(path, rules));
  auto r = platform::proc::Run(platform::core::Background(),
                               platform::proc::Command{.program = "promtool", .args = {"check", "rules", path}});
  // Failure to start is kept apart from a bad exit code, so an absent promtool is not mistaken for
  // a query that does not parse.
  ASSERT_TRUE(r.started) << r.err.Message();
  EXPECT_EQ(r.state.ExitCode(), 0) << r.output << r.error_output << rules;
  // Four builders times three selector sets make 12 rules; adding to either array means changing
  // this count.
  EXPECT_NE(r.output.find("SUCCESS: 12 rules found"), std::string::npos) << r.output;
}

// The patch result is JSON converted from the rendered YAML, so the unquoted 1500 becomes a number
// and not a string. Chart values stay plain text: the integer 3 gives "3", and a text value is
// itself rendered as a template.
TEST(Engine, PatchesAndChartValues) {
  v1beta2::Trial trial = TrialIn("ns");
  auto patch = RenderPatch({.patch = "spec:\n  replicas: {{ .Values.cpu }}\n"}, trial);
  ASSERT_TRUE(patch);
  EXPECT_EQ(*patch, R"({"spec":{"replicas":1500}})");
  auto empty = RenderPatch({.patch = "{{ if false }}x{{ end }}"}, trial);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "null");
  auto three = RenderHelmValue({.name = "replicas", .value = v1beta2::IntOrString::FromInt(3)}, trial);
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, "3");
  auto mode = RenderHelmValue({.name = "mode", .value = v1beta2::IntOrString::FromString("{{ .Values.mode }}")}, trial);
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode, "fast");
}

}  // namespace
}  // namespace benchvale_controller::internal::tmpl
