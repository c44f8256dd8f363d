/*
 * Checks how trials are filled from an experiment's template and how metrics are completed for a
 * trial. Inputs are written as JSON and decoded into the API types, and results are encoded again
 * and compared as text, so a stray or missing field fails as surely as a wrong value. The tests
 * also encode the inputs before and after a call to show that they were left alone. Time stamps
 * are the one part that cannot be written down beforehand; they are checked against the clock and
 * removed before comparing.
 */
#include "benchvale-controller/pkg/experiment/trial.h"

#include <gtest/gtest.h>

#include "benchvale-controller/pkg/internal/meta/testing.h"
#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace benchvale_controller::experiment {
namespace {

namespace v1beta2 = api::v1beta2;
using internal::meta::testing::TrialWithJobTemplate;

// Each experiment is named exp in namespace lab, which is where exp-, exp-setup and lab in the
// expected texts come from.
v1beta2::Experiment Experiment(std::string_view spec_json) {
  v1beta2::Experiment e;
  std::string json = R"({"metadata": {"name": "exp", "namespace": "lab"}, "spec": )" + std::string(spec_json) + "}";
  // Unmarshal returns an error that is false on success, hence EXPECT_FALSE. Bad JSON is reported
  // here and the test goes on with what was decoded.
  EXPECT_FALSE(platform::json::Unmarshal(json, e)) << json;
  return e;
}

// The value at the path of map keys; null when it is not there.
platform::value::Value At(const platform::value::Value& v, std::initializer_list<std::string_view> path) {
  // Walks by pointer and copies just the value it ends on.
  const platform::value::Value* at = &v;
  for (std::string_view key : path) {
    // A step into something that is no map counts as missing, as does an absent key. An explicit
    // null at the end of the path looks the same to the caller.
    at = at->IsMap() ? at->AsMap().Find(key) : nullptr;
    if (!at) return {};
  }
  return *at;
}

// An encoding error becomes the text itself, so it appears in the failed comparison.
std::string Json(const auto& x) {
  auto out = platform::json::Marshal(x);
  return out ? *out : out.error().Message();
}

// The expected texts hold the complete metadata and spec. The template's name, generateName,
// namespace and setup account survive, but its experiment label x is overwritten with exp. In the
// last case the constants follow the template's own assignment in parameter order: three gives 3,
// one gives "only" and zero, which has no bounds, gives 0. The parameter range is left open, as
// are two and both, which have two values each.
TEST(PopulateTrialFromTemplate, FillsFromTheTemplate) {
  struct Case {
    std::string name;
    std::string spec;
    // The trial's metadata and spec afterwards, as JSON.
    std::string metadata;
    // Holds no jobTemplate in any case; stamping it has a test of its own.
    std::string trial_spec;
  } cases[] = {
      {"bare template", R"({"trialTemplate": {}})",
       R"({"generateName":"exp-","namespace":"lab","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"}})"},
      {"template with a name, a namespace and labels",
       R"({"trialTemplate": {"metadata": {"name": "t", "namespace": "own", "labels": {"a": "b", "veltrane.example/experiment": "x"},
           "annotations": {"n": "v"}}}})",
       R"({"name":"t","namespace":"own","creationTimestamp":null,"labels":{"a":"b","veltrane.example/experiment":"exp"},"annotations":{"n":"v"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"}})"},
      {"generate-name kept", R"({"trialTemplate": {"metadata": {"generateName": "run-"}}})",
       R"({"generateName":"run-","namespace":"lab","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"}})"},
      {"namespace template leaves the namespace to it",
       R"({"namespaceTemplate": {"metadata": {}}, "trialTemplate": {}})",
       R"({"generateName":"exp-","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"}})"},
      {"namespace selector too", R"({"namespaceSelector": {"matchLabels": {"a": "b"}}, "trialTemplate": {}})",
       R"({"generateName":"exp-","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"}})"},
      {"setup tasks get the experiment's setup account",
       R"({"trialTemplate": {"spec": {"setupTasks": [{"name": "install"}]}}})",
       R"({"generateName":"exp-","namespace":"lab","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"},"setupTasks":[{"name":"install"}],)"
       R"("setupServiceAccountName":"exp-setup"})"},
      {"a setup account of the template's own",
       R"({"trialTemplate": {"spec": {"setupTasks": [{"name": "install"}], "setupServiceAccountName": "mine"}}})",
       R"({"generateName":"exp-","namespace":"lab","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"},"setupTasks":[{"name":"install"}],)"
       R"("setupServiceAccountName":"mine"})"},
      {"constant parameters after the template's assignments",
       R"({"parameters": [{"name": "three", "min": 3, "max": 3}, {"name": "range", "min": 1, "max": 5},
           {"name": "one", "values": ["only"]}, {"name": "two", "values": ["a", "b"]}, {"name": "zero"},
           {"name": "both", "min": 2, "max": 2, "values": ["x", "y"]}],
          "trialTemplate": {"spec": {"assignments": [{"name": "fixed", "value": "v"}]}}})",
       R"({"generateName":"exp-","namespace":"lab","creationTimestamp":null,"labels":{"veltrane.example/experiment":"exp"}})",
       R"({"experimentRef":{"namespace":"lab","name":"exp"},"assignments":[{"name":"fixed","value":"v"},)"
       R"({"name":"three","value":3},{"name":"one","value":"only"},{"name":"zero","value":0}]})"},
  };
  for (const Case& c : cases) {
    v1beta2::Experiment e = Experiment(c.spec);
    v1beta2::Trial t;
    // Whatever the trial held is replaced.
    t.metadata.name = "old";
    // With the name set above, this label and the assignment below would show up in the JSON if
    // the trial were merged with the template instead of replaced. A surviving name would also
    // suppress the generated one.
    t.metadata.labels["stale"] = "yes";
    t.spec.assignments.push_back({"stale", v1beta2::IntOrString::FromInt(1)});
    PopulateTrialFromTemplate(e, t);
    EXPECT_EQ(Json(t.metadata), c.metadata) << c.name;
    EXPECT_EQ(Json(t.spec), c.trial_spec) << c.name;
  }
}

// The Job template here has metadata of its own, but its pod template has none, so one stamp goes
// into an existing map and the other needs a new one.
TEST(PopulateTrialFromTemplate, StampsTheJobTemplateAndCopiesIt) {
  v1beta2::Experiment e = Experiment(R"({"trialTemplate": {"spec": {"jobTemplate": {
      "metadata": {"name": "load"},
      "spec": {"backoffLimit": 2, "template": {"spec": {"containers": [{"name": "c", "image": "i"}]}}}}}}})");
  // Taken before the first call, to compare with the experiment afterwards.
  const std::string before = Json(e);
  // The clock is read on both sides of the call, so the stamp has to fall between the two readings
  // however slowly the test runs.
  const int64_t start = platform::core::Now().Unix();
  v1beta2::Trial t;
  PopulateTrialFromTemplate(e, t);
  const int64_t end = platform::core::Now().Unix();

  const platform::value::Value& job = t.spec.job_template;
  // At returns a copy, which is kept in a variable so that the pointer below has something lasting
  // to point to.
  const platform::value::Value stamp_value = At(job, {"metadata", "creationTimestamp"});
  const platform::value::Value* stamp = &stamp_value;
  // Has to hold before the value is read as a string below.
  ASSERT_TRUE(stamp->IsString());
  auto when = platform::core::Parse(platform::core::kRFC3339, stamp->AsString());
  ASSERT_TRUE(when) << stamp->AsString();
  EXPECT_GE(when->Unix(), start);
  EXPECT_LE(when->Unix(), end);
  // The closing Z shows that the time was written in UTC; a stamp with a local offset would pass
  // the range checks above as well.
  EXPECT_TRUE(stamp->AsString().ends_with("Z")) << stamp->AsString();
  // Exact equality holds because a single time is used for both places, even when a second passes
  // during the call.
  EXPECT_EQ(At(job, {"spec", "template", "metadata", "creationTimestamp"}), *stamp);
  // Nothing else of the template changes.
  platform::value::Value unstamped = job;
  // Just the stamp is taken out here, since the Job's metadata also holds the name load. The pod
  // template had no metadata to begin with, so there the whole map goes.
  unstamped.MutableMap()["metadata"].MutableMap().Erase("creationTimestamp");
  unstamped.MutableMap()["spec"].MutableMap()["template"].MutableMap().Erase("metadata");
  // The expected text has image before name, the reverse of the input, because the order of keys
  // in the input is not kept.
  EXPECT_EQ(
      Json(unstamped),
      R"({"metadata":{"name":"load"},"spec":{"backoffLimit":2,"template":{"spec":{"containers":[{"image":"i","name":"c"}]}}}})");

  // The experiment's template is untouched, and so are later trials by
  // what was done to this one.
  EXPECT_EQ(Json(e), before);
  // Changes one typed field and one free-form value of the first trial. If either were shared with
  // the experiment, the second trial would carry the change.
  t.metadata.labels["x"] = "y";
  t.spec.job_template.MutableMap().Set("extra", platform::value::Value(true));
  v1beta2::Trial second;
  PopulateTrialFromTemplate(e, second);
  EXPECT_FALSE(second.metadata.labels.contains("x"));
  EXPECT_TRUE(At(second.spec.job_template, {"extra"}).IsNull());

  // No Job template, none made.
  v1beta2::Trial plain;
  PopulateTrialFromTemplate(Experiment(R"({"trialTemplate": {}})"), plain);
  // A null template is no map, so the stamping step is skipped and no empty Job appears in the
  // trial.
  EXPECT_TRUE(plain.spec.job_template.IsNull());
}

// Covers each default and the cases that must stay as they are. A selector without a kind becomes
// the trial and loses its matchLabels, while the Deployment in db keeps both its selector and its
// namespace. A batch/v1 Job without a name becomes exp-012, or load when the Job template says so;
// the Job without an apiVersion keeps the name exp and gains just the namespace.
TEST(CopyWithDefaults, CompletesTheCopyOnly) {
  const v1beta2::Trial plain = TrialWithJobTemplate();
  // Same trial, but its Job template gives a name, which the run Job then takes in place of the
  // trial's.
  const v1beta2::Trial named = TrialWithJobTemplate(R"({"metadata": {"name": "load"}})");
  struct Case {
    std::string name;
    // Picks one of the two trials above, which outlive the table.
    const v1beta2::Trial* trial;
    std::string metric;
    std::string want;
  } cases[] = {
      {"prometheus without a URL", &plain, R"({"name": "m", "type": "prometheus", "query": "q"})",
       R"({"name":"m","type":"prometheus","query":"q","url":"http://tunora-prod-prometheus.prod:9090/"})"},
      {"prometheus with its own URL", &plain,
       R"({"name": "m", "type": "prometheus", "query": "q", "url": "http://p:9090"})",
       R"({"name":"m","type":"prometheus","query":"q","url":"http://p:9090"})"},
      {"kubernetes stays without a URL", &plain, R"({"name": "m", "type": "kubernetes", "query": "q"})",
       R"({"name":"m","type":"kubernetes","query":"q"})"},
      {"a selector without kind is the trial itself", &plain,
       R"({"name": "m", "query": "q", "target": {"matchLabels": {"app": "web"}}})",
       R"({"name":"m","query":"q","target":{"apiVersion":"tunora.veltrane.example/v1beta2","kind":"Trial",)"
       R"("namespace":"prod","name":"exp-012"}})"},
      {"the trial's Job without a name", &plain,
       R"({"name": "m", "query": "q", "target": {"apiVersion": "batch/v1", "kind": "Job"}})",
       R"({"name":"m","query":"q","target":{"apiVersion":"batch/v1","kind":"Job","namespace":"prod","name":"exp-012"}})"},
      {"the trial's named Job", &named,
       R"({"name": "m", "query": "q", "target": {"apiVersion": "batch/v1", "kind": "Job", "namespace": "prod"}})",
       R"({"name":"m","query":"q","target":{"apiVersion":"batch/v1","kind":"Job","namespace":"prod","name":"load"}})"},
      // Without apiVersion the target is core v1, which no Job is.
      {"a Job of the core group", &plain, R"({"name": "m", "query": "q", "target": {"kind": "Job", "name": "exp"}})",
       R"({"name":"m","query":"q","target":{"kind":"Job","namespace":"prod","name":"exp"}})"},
      {"another Job of a named trial Job", &named,
       R"({"name": "m", "query": "q", "target": {"apiVersion": "batch/v1", "kind": "Job", "name": "exp-"}})",
       R"({"name":"m","query":"q","target":{"apiVersion":"batch/v1","kind":"Job","namespace":"prod","name":"exp-"}})"},
      {"an object of its own namespace", &plain,
       R"({"name": "m", "query": "q", "target": {"apiVersion": "apps/v1", "kind": "Deployment", "namespace": "db",
          "matchLabels": {"a": "b"}}})",
       R"({"name":"m","query":"q","target":{"apiVersion":"apps/v1","kind":"Deployment","namespace":"db",)"
       R"("matchLabels":{"a":"b"}}})"},
  };
  for (const Case& c : cases) {
    v1beta2::Metric m;
    // Stops at a metric that does not decode, as comparing a half-filled one would mislead.
    ASSERT_FALSE(platform::json::Unmarshal(c.metric, m)) << c.name;
    const std::string before = Json(m);
    EXPECT_EQ(Json(CopyWithDefaults(*c.trial, m)), c.want) << c.name;
    // Shows that the defaults went into the copy and not into the caller's metric.
    EXPECT_EQ(Json(m), before) << c.name;
  }
  // A trial that carries its type metadata names itself with it.
  v1beta2::Trial typed = plain;
  // Uses v1beta1 because the fallback is v1beta2, as the selector case above shows; an equal
  // version could not tell the two apart.
  typed.type_meta = {"tunora.veltrane.example/v1beta1", "Trial"};
  // The target has a name but no kind, which is enough for it to be replaced by the trial itself.
  v1beta2::Metric m{.name = "m", .target = v1beta2::ResourceTarget{.name = "x"}};
  EXPECT_EQ(CopyWithDefaults(typed, m).target->api_version, "tunora.veltrane.example/v1beta1");
}

}  // namespace
}  // namespace benchvale_controller::experiment
