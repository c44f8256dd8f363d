/*
 * Checks the JSON form of the records and the small operations on them. The first test marshals
 * records through Json and mostly compares whole texts, so key order, omitted empty fields and
 * inlined selectors all count. The second builds records by hand and changes the same Experiment
 * and Trial step by step, so later checks depend on what earlier lines have set.
 */
#include "benchvale-controller/pkg/api/v1beta2/types.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace benchvale_controller::api::v1beta2 {
namespace {

// On failure the error's message takes the place of the JSON, so a failed Marshal shows up as a
// readable mismatch.
template <class T>
std::string Json(const T& x) {
  auto out = platform::json::Marshal(x);
  return out ? *out : out.error().Message();
}

// A required list no document gave is written as null; one read as a list
// stays a list, empty or not.
TEST(Records, WriteTheirRequiredFields) {
  EXPECT_EQ(Json(ExperimentSpec{}),
            R"({"parameters":null,"metrics":null,"trialTemplate":{"metadata":{"creationTimestamp":null},"spec":{}}})");
  ExperimentSpec given;
  // The result converts to true on failure, so ASSERT_FALSE here demands success.
  ASSERT_FALSE(platform::json::Unmarshal(R"({"parameters":[],"metrics":null})", given));
  EXPECT_EQ(Json(given),
            R"({"parameters":[],"metrics":null,"trialTemplate":{"metadata":{"creationTimestamp":null},"spec":{}}})");
  EXPECT_EQ(Json(TrialStatus{}), R"({"phase":"","assignments":"","values":""})");
  ResourceTarget t{.kind = "PodList", .name = "p"};
  EXPECT_EQ(Json(t), R"({"kind":"PodList","name":"p"})");
  t.match_labels = {{"app", "web"}};
  EXPECT_EQ(Json(t), R"({"kind":"PodList","name":"p","matchLabels":{"app":"web"}})");
  PatchOperation op{.patch_type = "application/merge-patch+json", .data = {"{\"a\":1}"}};
  std::string json = Json(op);
  // The seven bytes of {"a":1} are two groups of three and one left over, hence twelve base64
  // characters ending in "==".
  EXPECT_NE(json.find(R"("data":"eyJhIjoxfQ==")"), std::string::npos) << json;
  PatchOperation back;
  ASSERT_FALSE(platform::json::Unmarshal(json, back));
  EXPECT_EQ(back.data.data, "{\"a\":1}");
}

TEST(Records, Operations) {
  // Without a slash the text is a version of the core group; with two slashes it yields neither
  // group nor version, while the kind is kept.
  for (const auto& [api_version, group, version] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"apps/v1", "apps", "v1"}, {"v1", "", "v1"}, {"", "", "v1"}, {"a/b/c", "", ""}}) {
    ResourceTarget t{.api_version = api_version, .kind = "K"};
    auto gvk = t.GroupVersionKind();
    EXPECT_EQ(gvk.group, group) << api_version;
    EXPECT_EQ(gvk.version, version) << api_version;
    EXPECT_EQ(gvk.kind, "K");
  }
  ResourceTarget t;
  t.SetGroupVersionKind("", "v1", "Pod");
  EXPECT_EQ(t.api_version, "v1");
  t.SetGroupVersionKind("", "", "");
  EXPECT_EQ(t.kind, "");

  Experiment e;
  EXPECT_EQ(e.Replicas(), 1);
  e.spec.replicas = 3;
  e.metadata.deletion_timestamp = Time{platform::value::TimeValue{.unix_seconds = 1}};
  EXPECT_EQ(e.Replicas(), 0);
  // The stored field is checked, not Replicas(), which would give 0 anyway while the deletion
  // timestamp is set.
  e.SetReplicas(-2);
  EXPECT_EQ(*e.spec.replicas, 0);
  e.metadata.name = "tune";
  EXPECT_EQ(e.TrialSelector().match_labels.at("veltrane.example/experiment"), "tune");

  Trial trial;
  trial.metadata.name = "t1";
  trial.metadata.namespace_ = "ns";
  EXPECT_EQ(trial.ExperimentNamespacedName(), std::make_pair(std::string("ns"), std::string("t1")));
  // A reference without a namespace takes the trial's own.
  trial.spec.experiment_ref = ObjectReference{.name = "e"};
  EXPECT_EQ(trial.ExperimentNamespacedName(), std::make_pair(std::string("ns"), std::string("e")));
  trial.spec.assignments = {{"cpu", IntOrString::FromInt(1)}, {"cpu", IntOrString::FromInt(2)}};
  EXPECT_EQ(trial.GetAssignment("cpu").first, IntOrString::FromInt(1));
  EXPECT_EQ(trial.GetAssignment("mem"), std::make_pair(IntOrString::FromInt(0), false));
  trial.metadata.annotations[AnnotationInitializer()] = "  ";
  EXPECT_FALSE(trial.HasInitializer());
  trial.metadata.annotations[AnnotationInitializer()] = "x";
  EXPECT_TRUE(trial.HasInitializer());
  auto sel = trial.GetJobSelector();
  EXPECT_EQ(sel.match_labels.at("veltrane.example/trial-role"), "trialRun");
  EXPECT_EQ(sel.match_labels.at("veltrane.example/trial"), "t1");
}

}  // namespace
}  // namespace benchvale_controller::api::v1beta2
