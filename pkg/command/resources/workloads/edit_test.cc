// `edit workloads`, its subcommands and `reset`, through the built program
// against the fake service: what is sent (the paged PATCH in the fake's
// request log), what changes in the fake's state, and what a dry run or a
// refusal leaves untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pkg/command/built_program_test.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testutil/paths.h"
#include "platform/url/values.h"

namespace veltrane::command::resources::workloads {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using command::testing::ReadFile;
using platform::value::Value;

// Runs `edit workloads` end to end and compares exit status, printed text, recorded requests and
// stored state. Each test starts from the same five seeded workloads, and most of them loop over a
// table of cases, forgetting the recorded requests before a case so that its own can be counted.
// Bodies are compared in canonical form, which makes member order and spacing irrelevant. The
// constant is the label requirement that settings edits add to their query to pass over workloads
// managed elsewhere.
constexpr std::string_view kManaged = "veltrane.example/managed-by notin (cluster-annotation,workload-optimizer)";

// The compact JSON text of a body, members in key order, so that bodies
// compare as values.
std::string Canonical(std::string_view json) {
  // A body that does not parse comes back with a marker in front, so the failed comparison shows
  // the text that was really sent.
  auto v = platform::json::Parse(json);
  if (!v) return "unreadable: " + std::string(json);
  auto text = platform::json::Write(*v);
  return text ? *text : "unwritable";
}

// The fixture is built anew for each test, so the seeded state is too. Cases looped over inside
// one test share that state, and a later case sees what an earlier one changed.
class EditWorkloadsTest : public command::testing::SignedInProgram {
 protected:
  // The base set-up comes first, and the seeding then works on its fake service. The order of the
  // workloads here is also the order in which the progress lines are expected: web, api, db.
  void SetUp() override {
    SignedInProgram::SetUp();
    fake_.Seed([](fake::State& s) {
      // The label "tier" serves the selector checks, and "old" is there to be removed by the label
      // test.
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "shop", "web", {{"tier", "front"}, {"old", "x"}}));
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "shop", "api", {{"tier", "back"}}));
      s.AddWorkload(fake::MakeWorkload("c1", "statefulsets", "shop", "db", {{"tier", "back"}}));
      // Left alone by every bulk edit: the workload optimizer owns it.
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "shop", "owned",
                                       {{"veltrane.example/managed-by", "workload-optimizer"}}));
      // Has no namespace. It is printed as c2/deployments/batch, while the fake finds it under
      // c2/-/deployments/batch.
      s.AddWorkload(fake::MakeWorkload("c2", "deployments", "", "batch"));
    });
  }

  // Requests to the service API; the sign-in documents fetched at start-up
  // are none of them.
  std::vector<fake::RecordedRequest> ServiceRequests() const {
    // Reads are kept as well as changes, so an empty result also shows that the program did not
    // even list the workloads.
    std::vector<fake::RecordedRequest> out;
    for (auto& r : fake_.Requests()) {
      if (r.path.starts_with("/v3/")) out.push_back(r);
    }
    return out;
  }
  std::vector<Value> Workloads() {
    // Seed hands back what its callback returns, so it serves for reading as well. The result is a
    // copy, which later runs of the program cannot alter.
    return fake_.Seed([](fake::State& s) { return s.workloads; });
  }
  // The key has the form cluster/namespace/resource/name, with "-" for an empty namespace. An
  // unknown key gives a default value that is no map, so callers that go straight to AsMap must
  // name a seeded workload.
  Value Workload(std::string_view key) {
    return fake_.Seed([&](fake::State& s) {
      Value* w = s.FindWorkload(key);
      return w ? *w : Value();
    });
  }
  // Gives the labels as compact JSON in key order, such as {"old":"x","tier":"front"}. An unknown
  // workload or one without labels yields the text of an empty value.
  std::string Labels(std::string_view key) {
    Value w = Workload(key);
    const Value* labels = w.IsMap() ? w.AsMap().Find("labels") : nullptr;
    auto text = platform::json::Write(labels ? *labels : Value());
    return text ? *text : "";
  }
};

// The progress line says what happened to the workload, and a workload
// without a namespace is named without an empty part.
TEST_F(EditWorkloadsTest, ProgressLinesNameTheWorkloadAsItIs) {
  WriteFile("patch.yaml", "schedule: '@weekly'\n");
  // The batch workload is the only one seeded in cluster c2, so a single line is expected.
  Outcome o = Veltrane({"edit", "workloads", "-f", "patch.yaml", "--cluster", "c2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "workload \"c2/deployments/batch\" updated.\n");
  // The label command reports through the same wording as the edit command.
  o = Veltrane({"label", "workloads", "team=batch", "--cluster", "c2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "workload \"c2/deployments/batch\" updated.\n");
}

TEST_F(EditWorkloadsTest, PatchFileGoesOutAsOnePagedPatch) {
  WriteFile("patch.yaml", "schedule: '@weekly'\nlabels:\n  team: shop\n");
  // Cluster c1 holds four workloads, one of them excluded as managed. The three that remain, in
  // chunks of two, give a page with web and api and a page with db.
  Outcome o = Veltrane({"edit", "workloads", "-f", "patch.yaml", "--cluster", "c1", "--chunk-size", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "workload \"c1/shop/deployments/web\" updated.\n"
            "workload \"c1/shop/deployments/api\" updated.\n"
            "workload \"c1/shop/statefulsets/db\" updated.\n");

  // Two pages of two: the same body each time, the filters and the
  // exclusion of managed workloads in the query, the offset moving on.
  auto changes = ChangeRequests();
  // A fatal check, because the loop below takes the index to tell the first page from the second.
  ASSERT_EQ(changes.size(), 2u);
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto& r = changes[i];
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.path, "/v3/workloads");
    EXPECT_EQ(r.header.Get("Content-Type"), "application/strategic-merge-patch+json");
    EXPECT_EQ(Canonical(r.body), R"({"labels":{"team":"shop"},"schedule":"@weekly"})");
    // The query is parsed before it is compared, so neither the order of the parameters nor their
    // escaping matters.
    auto q = platform::url::ParseQuery(r.raw_query);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->Get("labelSelector"), kManaged) << r.raw_query;
    EXPECT_EQ(q->Get("cluster"), "c1") << r.raw_query;
    EXPECT_EQ(q->Get("limit"), "2") << r.raw_query;
    // The first page carries no offset value; the second starts after the two workloads already
    // handled.
    EXPECT_EQ(q->Get("offset"), i == 0 ? "" : "2") << r.raw_query;
  }
  EXPECT_EQ(Workload("c1/shop/deployments/web").AsMap().Find("schedule")->AsString(), "@weekly");
  // The patch merges into the labels: "team" is added while "old" and "tier" stay.
  EXPECT_EQ(Labels("c1/shop/deployments/web"), R"({"old":"x","team":"shop","tier":"front"})");
  // Neither the managed workload nor the other cluster's was touched.
  EXPECT_EQ(Workload("c1/shop/deployments/owned").AsMap().Find("schedule")->AsString(), "@daily");
  EXPECT_EQ(Workload("c2/-/deployments/batch").AsMap().Find("schedule")->AsString(), "@daily");
}

TEST_F(EditWorkloadsTest, PatchFileFormsAndTypes) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    // Fed to the program's standard input, which matters for the case that reads from "-".
    std::string input;
    std::string content_type;
    std::string body;
  };
  WriteFile("ops.json", R"([{"op":"replace","path":"/schedule","value":"@monthly"}])");
  WriteFile("merge.json", R"({"schedule":"@never"})");
  const Case cases[] = {
      {"YAML on standard input",
       {"-f", "-"},
       "labels:\n  team: x\n",
       "application/strategic-merge-patch+json",
       R"({"labels":{"team":"x"}})"},
      {"a JSON patch",
       {"-f", "ops.json", "--type", "json"},
       "",
       "application/json-patch+json",
       R"([{"op":"replace","path":"/schedule","value":"@monthly"}])"},
      {"any other type is plain JSON",
       {"-f", "merge.json", "--type", "merge"},
       "",
       "application/json",
       R"({"schedule":"@never"})"},
  };
  // The cases run in order against the same workload, each leaving its change in the state.
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    // The name filter narrows the edit to one workload, hence the one request and the one progress
    // line per case.
    std::vector<std::string> args = {"edit", "workloads", "--name", "web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args, {}, c.input);
    ASSERT_EQ(o.status, 0) << c.label << ": " << o.err;
    EXPECT_EQ(o.out, "workload \"c1/shop/deployments/web\" updated.\n") << c.label;
    auto changes = ChangeRequests();
    ASSERT_EQ(changes.size(), 1u) << c.label;
    EXPECT_EQ(changes[0].header.Get("Content-Type"), c.content_type) << c.label;
    EXPECT_EQ(Canonical(changes[0].body), c.body) << c.label;
  }
  // The last case's merge body has replaced the "@monthly" that the JSON patch before it had set.
  EXPECT_EQ(Workload("c1/shop/deployments/web").AsMap().Find("schedule")->AsString(), "@never");
}

TEST_F(EditWorkloadsTest, LabelSettingsAssignAndRemove) {
  // A value of "-" asks for removal. The number in team=1 must stay text, so the body below holds
  // "1" and not 1.
  Outcome o = Veltrane({"edit", "workloads", "--set-label", "team=1", "--set-label", "old=-", "-l", "tier=front"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "workload \"c1/shop/deployments/web\" updated.\n");
  auto changes = ChangeRequests();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].header.Get("Content-Type"), "application/strategic-merge-patch+json");
  EXPECT_EQ(Canonical(changes[0].body), R"({"labels":{"old":null,"team":"1"}})");
  auto q = platform::url::ParseQuery(changes[0].raw_query);
  ASSERT_TRUE(q);
  // The user's requirement and the exclusion, in key order.
  EXPECT_EQ(q->Get("labelSelector"), "tier=front," + std::string(kManaged));
  // The null in the patch has removed "old" altogether instead of storing a null, and "tier" was
  // not mentioned and survives.
  EXPECT_EQ(Labels("c1/shop/deployments/web"), R"({"team":"1","tier":"front"})");
  // The api workload has tier=back, so the selector keeps the edit away from it.
  EXPECT_EQ(Labels("c1/shop/deployments/api"), R"({"tier":"back"})");

  // Output formats of the updated rows.
  o = Veltrane({"edit", "workloads", "--set-label", "team=2", "--name", "api", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  // With an output format the updated rows are printed in place of the progress line. A fragment
  // is enough to show that.
  EXPECT_NE(o.out.find("\"name\": \"api\""), std::string::npos) << o.out;
}

TEST_F(EditWorkloadsTest, RefusalsAndBadInputSendNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    // Left empty where the wording belongs to a parser or the flag library; then just the "Error:
    // " prefix is checked.
    std::string err;
  };
  const Case cases[] = {
      {"no filter at all", {"edit", "workloads", "--set-label", "a=1"}, "Error: refusing to edit all workloads\n"},
      {"no filter, chunk size is no filter",
       {"edit", "workloads", "schedule", "--daily", "--chunk-size", "5"},
       "Error: refusing to edit all workloads\n"},
      {"no filter for a subcommand",
       {"edit", "workloads", "container-resources", "--requests-only", "app"},
       "Error: refusing to edit all workloads\n"},
      {"no patch",
       {"edit", "workloads", "--cluster", "c1"},
       "Error: you must specify a patch file (using -f) or use a subcommand to generate a patch\n"},
      {"selector that does not parse", {"edit", "workloads", "--set-label", "a=1", "-l", "a in"}, ""},
      {"labels and a file", {"edit", "workloads", "--set-label", "a=1", "-f", "x", "--cluster", "c1"}, ""},
      {"missing file",
       {"edit", "workloads", "-f", "absent.yaml", "--cluster", "c1"},
       "Error: open absent.yaml: no such file or directory\n"},
      {"file that is no YAML", {"edit", "workloads", "-f", "bad.yaml", "--cluster", "c1"}, ""},
      // A patch of nothing would be sent as null to every matched workload.
      {"empty file", {"edit", "workloads", "-f", "empty.yaml", "--cluster", "c1"}, "Error: the patch is empty\n"},
      {"file of comments alone",
       {"edit", "workloads", "-f", "comments.yaml", "--cluster", "c1", "--type", "merge"},
       "Error: the patch is empty\n"},
      {"empty standard input, dry run",
       {"edit", "workloads", "-f", "-", "--dry-run", "client"},
       "Error: the patch is empty\n"},
      {"reset with no filter", {"edit", "workloads", "reset"}, "Error: refusing to reset all workloads\n"},
      // Printed after each change: a format the command lacks is refused first.
      {"edit to a format it lacks",
       {"edit", "workloads", "--set-label", "a=1", "--cluster", "c1", "-o", "name"},
       "Error: unknown format: name\n"},
      {"reset to a format it lacks",
       {"edit", "workloads", "reset", "--cluster", "c1", "-o", "csv"},
       "Error: unknown format: csv\n"},
  };
  // The bracket is left open so that the YAML parser has to fail.
  WriteFile("bad.yaml", "a: [1\n");
  WriteFile("empty.yaml", "");
  // A comment and a document separator are not an empty file, yet they hold no value and must be
  // refused in the same way.
  WriteFile("comments.yaml", "# nothing yet\n---\n");
  // A copy of the whole state, compared at the end, would also show a change that the request
  // checks do not look for.
  std::vector<Value> before = Workloads();
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    Outcome o = Veltrane(c.args);
    // Not a fatal check, so one failing case does not hide the results of those after it.
    EXPECT_EQ(o.status, 1) << c.label;
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err) << c.label;
    } else {
      EXPECT_TRUE(o.err.starts_with("Error: ")) << c.label << ": " << o.err;
    }
    EXPECT_EQ(o.out, "") << c.label;
    // A refusal must come before the first change. Even the output format is checked early, since
    // rows are printed after workloads have already been changed.
    EXPECT_TRUE(ChangeRequests().empty()) << c.label;
  }
  EXPECT_EQ(Workloads(), before);
}

// A dry run needs no filter: the first case has none and passes, where the same kind of command
// without --dry-run is refused.
TEST_F(EditWorkloadsTest, DryRunsPrintThePatchAndChangeNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string printed;
  };
  // The output is indented JSON with members in key order. In the schedule case "90m" becomes
  // "90M", gets a "T" because it has no year, week or day part, and ends up as "PT90M". The mode
  // "later" is unknown and still sends nothing.
  const Case cases[] = {
      {"labels, client, no filter",
       {"edit", "workloads", "--set-label", "a=1", "--set-label", "b=-", "--dry-run", "client"},
       "{\n  \"labels\": {\n    \"a\": \"1\",\n    \"b\": null\n  }\n}\n"},
      {"patch file, server",
       {"edit", "workloads", "-f", "patch.yaml", "--cluster", "c1", "--dry-run=server"},
       "{\n  \"schedule\": \"@weekly\"\n}\n"},
      {"schedule, an unknown mode counts too",
       {"edit", "workloads", "schedule", "--every", "90m", "--cluster", "c1", "--dry-run", "later"},
       "{\n  \"schedule\": \"PT90M\"\n}\n"},
      {"handlers",
       {"edit", "workloads", "handlers", "--auto-deploy", "--dry-run", "server"},
       "{\n  \"autoDeploy\": {\n    \"enabled\": true\n  }\n}\n"},
      {"container resources",
       {"edit", "workloads", "container-resources", "--cpu-requests-min", "app=-", "--dry-run", "client"},
       "{\n  \"pods\": [\n    {\n      \"values\": {\n        \"containerResources\": [\n          {\n"
       "            \"containerName\": \"app\",\n            \"requests\": {\n              \"cpu\": {\n"
       "                \"min\": null\n              }\n            }\n          }\n        ]\n      }\n    }\n  "
       "]\n}\n"},
      {"instance categories",
       {"edit", "workloads", "scheduling-instance-categories", "--reset", "--namespace", "shop", "--dry-run", "server"},
       "{\n  \"pods\": [\n    {\n      \"values\": {\n        \"scheduling\": {\n"
       "          \"instanceCategories\": null\n        }\n      }\n    }\n  ]\n}\n"},
      {"node affinities",
       {"edit", "workloads", "node-affinities", "plain.yaml", "--dry-run", "client"},
       "{\n  \"pods\": [\n    {\n      \"values\": {\n        \"scheduling\": null\n      }\n    }\n  ]\n}\n"},
  };
  WriteFile("patch.yaml", "schedule: '@weekly'\n");
  // A ConfigMap has no affinity on either path, which gives the null scheduling expected above.
  WriteFile("plain.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  std::vector<Value> before = Workloads();
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    Outcome o = Veltrane(c.args);
    ASSERT_EQ(o.status, 0) << c.label << ": " << o.err;
    EXPECT_EQ(o.out, c.printed) << c.label;
    // Stricter than counting changes: a dry run must not call the service API at all, whether the
    // mode is client or server.
    EXPECT_TRUE(ServiceRequests().empty()) << c.label;
  }
  // Kept out of the table because the full resource prints a long patch, of which just the
  // beginning is compared.
  Outcome optimizer = Veltrane({"edit", "workloads", "from-optimizer",
                                std::string(VELTRANE_SOURCE_DIR) + "/veltrane-agent/pkg/api/v1/testdata/full.yaml",
                                "--dry-run", "server"});
  ASSERT_EQ(optimizer.status, 0) << optimizer.err;
  // The directive is printed first because "$" sorts before the letters of the other member names.
  EXPECT_TRUE(optimizer.out.starts_with("{\n  \"$patch\": \"replace\",\n")) << optimizer.out;
  EXPECT_TRUE(ServiceRequests().empty());
  EXPECT_EQ(Workloads(), before);

  // "none" is no dry run.
  Outcome o = Veltrane({"edit", "workloads", "schedule", "--never", "--name", "db", "--dry-run", "none"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Exactly one request shows that the edit really went out and reached the db workload alone.
  EXPECT_EQ(ChangeRequests().size(), 1u);
  EXPECT_EQ(Workload("c1/shop/statefulsets/db").AsMap().Find("schedule")->AsString(), "@never");
}

// Each generating subcommand: the body sent and its content type.
TEST_F(EditWorkloadsTest, SubcommandsSendTheirPatch) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string content_type;
    std::string body;
  };
  const std::string strategic = "application/strategic-merge-patch+json";
  // Expected bodies list their members in key order, as Canonical writes them. Among the
  // schedules, "1d" becomes "P1D" because it has a day part, "12h" becomes "PT12H", and "PT5M"
  // already starts with "P" and stays as it is. For the handlers, a CPU change of 0.5 goes out as
  // "500m". Handlers use plain JSON as content type, while the other subcommands here use the
  // strategic merge type.
  const Case cases[] = {
      {"schedule every 12h", {"schedule", "--every", "12h"}, strategic, R"({"schedule":"PT12H"})"},
      {"schedule every 1d", {"schedule", "--every", "1d"}, strategic, R"({"schedule":"P1D"})"},
      {"schedule every PT5M", {"schedule", "--every", "PT5M"}, strategic, R"({"schedule":"PT5M"})"},
      {"schedule by cron without blanks",
       {"schedule", "--cron", "  0 4 * * 1 "},
       strategic,
       R"({"schedule":"0 4 * * 1"})"},
      {"schedule default", {"schedule", "--default"}, strategic, R"({"schedule":""})"},
      {"schedule weekly", {"schedule", "--weekly"}, strategic, R"({"schedule":"@weekly"})"},
      {"handlers switched off",
       {"handlers", "--auto-deploy=false"},
       "application/json",
       R"({"autoDeploy":{"enabled":false}})"},
      {"handlers without flags", {"handler"}, "application/json", R"({"autoDeploy":{}})"},
      {"handlers with thresholds",
       {"handlers", "--auto-deploy", "--auto-deploy-thresholds-min-unit-change-cpu", "0.5",
        "--auto-deploy-thresholds-min-percent-change-memory", "7"},
       "application/json",
       R"({"autoDeploy":{"enabled":true,"thresholds":{"minPercentChange":{"memory":7},"minUnitChange":{"cpu":"500m"}}}})"},
      {"container resources",
       {"container-resources", "--pod-name", "main", "--requests-and-limits", "app", "--cpu-limits-max", "app=2",
        "--memory-optimization-goal", "app=Balanced", "--memory-limits-max", "app=-", "--do-not-optimize", "log"},
       strategic,
       R"({"pods":[{"name":"main","values":{"containerResources":[{"containerName":"app",)"
       R"("limits":{"cpu":{"limitRequestRatio":2,"max":"2"},"memory":{"limitRequestRatio":2,"max":null}},)"
       R"("requests":{"memory":{"goal":"balanced"}}},)"
       R"({"containerName":"log","limits":{"cpu":{"patchPath":"-","preserve":true},)"
       R"("memory":{"patchPath":"-","preserve":true}},"requests":{"cpu":{"patchPath":"-","preserve":true},)"
       R"("memory":{"patchPath":"-","preserve":true}}}]}}]})"},
      {"instance categories by default",
       {"scheduling-instance-categories"},
       strategic,
       R"({"pods":[{"values":{"scheduling":{"instanceCategories":)"
       R"({"nodeAffinityType":"preferredDuringSchedulingIgnoredDuringExecution","patchPath":null}}}}]})"},
      {"instance categories hard",
       {"scheduling-instance-categories", "--node-affinity-type", "hard"},
       strategic,
       R"({"pods":[{"values":{"scheduling":{"instanceCategories":)"
       R"({"nodeAffinityType":"requiredDuringSchedulingIgnoredDuringExecution","patchPath":null,"weight":null}}}}]})"},
      {"instance categories weighted, with a path",
       {"scheduling-instance-categories", "--node-affinity-weight", "40", "--patch-path", "/spec/x"},
       strategic,
       R"({"pods":[{"values":{"scheduling":{"instanceCategories":{"nodeAffinityType":)"
       R"("preferredDuringSchedulingIgnoredDuringExecution","patchPath":"/spec/x","weight":40}}}}]})"},
      {"instance categories not optimised",
       {"scheduling-instance-categories", "--do-not-optimize"},
       strategic,
       R"({"pods":[{"values":{"scheduling":{"instanceCategories":{"nodeAffinityType":null,"patchPath":"-"}}}}]})"},
      {"instance categories reset for a pod",
       {"scheduling-instance-categories", "--reset", "--pod-name", "web"},
       strategic,
       R"({"pods":[{"name":"web","values":{"scheduling":{"instanceCategories":null}}}]})"},
      // A pod name is data: quotes and braces in it cannot add members.
      {"a pod name that looks like JSON",
       {"scheduling-instance-categories", "--reset", "--pod-name", R"(w","values":{"x":1},"y":"\)"},
       strategic,
       R"({"pods":[{"name":"w\",\"values\":{\"x\":1},\"y\":\"\\","values":{"scheduling":{"instanceCategories":null}}}]})"},
  };
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    std::vector<std::string> args = {"edit", "workloads"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The filter is added after the case's own flags. Without it the command would refuse to edit
    // all workloads.
    args.insert(args.end(), {"--name", "api"});
    Outcome o = Veltrane(args);
    ASSERT_EQ(o.status, 0) << c.label << ": " << o.err;
    EXPECT_EQ(o.out, "workload \"c1/shop/deployments/api\" updated.\n") << c.label;
    auto changes = ChangeRequests();
    ASSERT_EQ(changes.size(), 1u) << c.label;
    EXPECT_EQ(changes[0].header.Get("Content-Type"), c.content_type) << c.label;
    // The body is compared and not the resulting state, so changes left on the api workload by
    // earlier cases do not matter.
    EXPECT_EQ(Canonical(changes[0].body), c.body) << c.label;
  }
}

// The subcommands that read manifests: a Deployment's node affinity, and
// a WorkloadOptimizer resource's settings.
TEST_F(EditWorkloadsTest, SubcommandsReadingManifests) {
  // Writes a Deployment whose affinity sits in the pod template. The zone is the one thing that
  // differs, so it tells which document an affinity was taken from.
  auto deployment = [](const std::string& zone) {
    return "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\nspec:\n  template:\n    spec:\n"
           "      affinity:\n        nodeAffinity:\n          requiredDuringSchedulingIgnoredDuringExecution:\n"
           "            nodeSelectorTerms:\n            - matchExpressions:\n"
           "              - {key: zone, operator: In, values: [" +
           zone + "]}\n";
  };
  // The JSON that the affinity of the manifest above must turn into, with members in key order so
  // that it can be pasted into the canonical body.
  auto affinity = [](const std::string& zone) {
    return R"({"requiredDuringSchedulingIgnoredDuringExecution":{"nodeSelectorTerms":[{"matchExpressions":[)"
           R"({"key":"zone","operator":"In","values":[")" +
           zone + R"("]}]}]}})";
  };
  WriteFile("one.yaml", deployment("a"));
  // Two documents in one file, to show that the later affinity, zone b, replaces the earlier one.
  WriteFile("two.yaml", deployment("a") + "---\n" + deployment("b"));
  // The affinity {x: 1} means nothing to Kubernetes; it shows that the value is passed on as it
  // stands. Its place in the Pod's own spec exercises the second lookup path.
  WriteFile("pod.yaml",
            "apiVersion: v1\nkind: Pod\nmetadata: {name: p}\nspec:\n  affinity:\n    nodeAffinity: {x: 1}\n");
  WriteFile("plain.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::string body;
  };
  const Case cases[] = {
      {"a pod template's affinity",
       {"node-affinities", "one.yaml", "--pod-name", "main"},
       "",
       R"({"pods":[{"name":"main","values":{"scheduling":{"nodeAffinity":)" + affinity("a") + "}}}]}"},
      {"the later of two",
       {"node-affinities", "two.yaml"},
       "",
       R"({"pods":[{"values":{"scheduling":{"nodeAffinity":)" + affinity("b") + "}}}]}"},
      {"a pod's own spec, from standard input",
       {"node-affinities", "-"},
       ReadFile(home_ / "pod.yaml"),
       R"({"pods":[{"values":{"scheduling":{"nodeAffinity":{"x":1}}}}]})"},
      {"none at all", {"node-affinities", "plain.yaml"}, "", R"({"pods":[{"values":{"scheduling":null}}]})"},
  };
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    std::vector<std::string> args = {"edit", "workloads"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--name", "web"});
    // The input is empty except for the Pod case, whose argument "-" makes the command read
    // standard input.
    Outcome o = Veltrane(args, {}, c.input);
    ASSERT_EQ(o.status, 0) << c.label << ": " << o.err;
    auto changes = ChangeRequests();
    ASSERT_EQ(changes.size(), 1u) << c.label;
    EXPECT_EQ(changes[0].header.Get("Content-Type"), "application/strategic-merge-patch+json") << c.label;
    EXPECT_EQ(Canonical(changes[0].body), c.body) << c.label;
  }

  // The optimizer resource's settings replace the workload's; its identity
  // and status are left out.
  fake_.ForgetRequests();
  // This resource file must hold exactly one WorkloadOptimizer, or the command stops with a count
  // mismatch.
  Outcome o =
      Veltrane({"edit", "workloads", "from-optimizer",
                std::string(VELTRANE_SOURCE_DIR) + "/veltrane-agent/pkg/api/v1/testdata/full.yaml", "--name", "web"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "workload \"c1/shop/deployments/web\" updated.\n");
  auto changes = ChangeRequests();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].header.Get("Content-Type"), "application/strategic-merge-patch+json");
  // The whole patch is too long to spell out, so it is parsed and single members are looked up.
  auto body = platform::json::Parse(changes[0].body);
  // Fatal, because the lines below use the parsed value as a map without asking again.
  ASSERT_TRUE(body && body->IsMap()) << changes[0].body;
  EXPECT_EQ(body->AsMap().Find("$patch")->AsString(), "replace");
  EXPECT_EQ(body->AsMap().Find("schedule")->AsString(), "@daily");
  // The same keys that FromOptimizer erases. A key left in would send the resource's own identity
  // or status to the matched workload.
  for (std::string_view key : {"cluster", "namespace", "resource", "name", "status"}) {
    EXPECT_FALSE(body->AsMap().Contains(key)) << key;
  }
  // Shows that the settings themselves are still there after the erasing.
  EXPECT_TRUE(body->AsMap().Contains("pods"));

  // The same resource twice in one file: both documents pass the kind filter, so the decoder
  // counts two.
  std::string optimizer = ReadFile(std::string(VELTRANE_SOURCE_DIR) + "/veltrane-agent/pkg/api/v1/testdata/full.yaml");
  WriteFile("optimizers.yaml", optimizer + "---\n" + optimizer);
  // In the second case the filter drops the ConfigMap, and the decoder is left with no document.
  const std::pair<std::string, std::string> mismatches[] = {
      {"optimizers.yaml", "Error: document count mismatch, expected 1, got 2\n"},
      {"plain.yaml", "Error: document count mismatch, expected 1, got 0\n"},
  };
  for (const auto& [file, err] : mismatches) {
    fake_.ForgetRequests();
    o = Veltrane({"edit", "workloads", "from-optimizer", file, "--name", "web"});
    EXPECT_EQ(o.status, 1) << file;
    // The command is marked deprecated, so just the end of the error text is compared and a notice
    // in front of it is allowed.
    EXPECT_TRUE(o.err.ends_with(err)) << o.err;
    // The count is checked while the patch is built, so the failure comes before the service is
    // asked for workloads.
    EXPECT_TRUE(ServiceRequests().empty()) << file;
  }
}

// Automatic deployment with thresholds that keep nothing still deploys:
// one empty matcher takes every recommendation.
TEST_F(EditWorkloadsTest, FromOptimizerWithZeroThresholdsKeepsOneMatcher) {
  // Ends inside spec, so the thresholds appended by a case are indented by two spaces to become
  // its members. The name and namespace given here must not show up in the expected bodies.
  const std::string head =
      "apiVersion: tunora.veltrane.example/v1\nkind: WorkloadOptimizer\nmetadata: {name: o, namespace: shop}\n"
      "spec:\n  workloadTargetRef: {kind: deployments, name: web}\n  autoDeploy: true\n";
  // A threshold of zero keeps nothing back and is left out, whether given as a percentage or as a
  // quantity. With both resources at zero one empty matcher remains; with CPU at 0 and memory at
  // 15 the matcher lists memory alone.
  const std::pair<std::string, std::string> cases[] = {
      {"  thresholds:\n    cpu: {minPercentChange: 0}\n    memory: {minPercentChange: 0}\n",
       R"({"$patch":"replace","recommendationHandlers":{"applier":[{}]}})"},
      {"  thresholds:\n    cpu: {minPercentChange: 0, minUnitChange: '0'}\n    memory: {minUnitChange: '0'}\n",
       R"({"$patch":"replace","recommendationHandlers":{"applier":[{}]}})"},
      {"  thresholds:\n    cpu: {minPercentChange: 0}\n    memory: {minPercentChange: 15}\n",
       R"({"$patch":"replace","recommendationHandlers":{"applier":[{"thresholds":[{"name":"memory","percentChange":15}]}]}})"},
  };
  // The file is written anew for each case under the same name, so the command line stays the same
  // and just the thresholds differ.
  for (const auto& [thresholds, body] : cases) {
    fake_.ForgetRequests();
    WriteFile("optimizer.yaml", head + thresholds);
    Outcome o = Veltrane({"edit", "workloads", "from-optimizer", "optimizer.yaml", "--name", "web"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto changes = ChangeRequests();
    ASSERT_EQ(changes.size(), 1u) << thresholds;
    EXPECT_EQ(Canonical(changes[0].body), body) << thresholds;
  }
}

TEST_F(EditWorkloadsTest, SubcommandFlagErrors) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    // An empty text means that the message is not pinned down beyond its "Error: " prefix.
    std::string err;
  };
  // These errors come from different stages: the flag group, the making of the patch and the
  // parsing of quantities. The span "5x" is turned into "PT5X" first, and the ticker then refuses
  // the X. "Soft" fails because the type is compared with its case, and 101 lies just above the
  // highest weight.
  const Case cases[] = {
      {"no schedule", {"schedule"}, "Error: no schedule specified\n"},
      {"two schedules",
       {"schedule", "--daily", "--weekly"},
       "Error: if any flags in the group [default daily weekly monthly never cron every] are set none of the others "
       "can be; [daily weekly] were all set\n"},
      {"cron the ticker refuses", {"schedule", "--cron", R"(0 0 * * *", "x": "y)"}, ""},
      // The error names the schedule that the flag's value was made into.
      {"span the ticker refuses",
       {"schedule", "--every", "5x"},
       "Error: invalid schedule \"PT5X\": invalid duration designator: X\n"},
      {"thresholds without auto-deploy",
       {"handlers", "--auto-deploy-thresholds-min-percent-change-cpu", "5"},
       "Error: the '--auto-deploy' flag is required when setting thresholds\n"},
      {"threshold that is no quantity",
       {"handlers", "--auto-deploy", "--auto-deploy-thresholds-min-unit-change-memory", "lots"},
       ""},
      {"weight with a hard affinity",
       {"scheduling-instance-categories", "--node-affinity-type", "hard", "--node-affinity-weight", "5"},
       "Error: weight can only be used with soft node affinities\n"},
      {"weight out of range",
       {"scheduling-instance-categories", "--node-affinity-weight", "101"},
       "Error: invalid weight (must be 1-100): 101\n"},
      {"affinity type in the wrong case",
       {"scheduling-instance-categories", "--node-affinity-type", "Soft"},
       "Error: unknown node affinity type: \"Soft\"\n"},
      {"reset and do-not-optimize", {"scheduling-instance-categories", "--reset", "--do-not-optimize"}, ""},
      {"unknown policy",
       {"container-resources", "--memory-optimization-policy", "app=Fast"},
       "Error: invalid memory optimization policy: \"Fast\", must be one of: "
       "DoNotOptimize|RequestsAndLimits|RequestsRaiseLimitsIfNeeded|RequestsOnly\n"},
      {"NaN ratio",
       {"container-resources", "--cpu-limit-request-ratio", "app=NaN"},
       "Error: invalid limits.cpu limit:request ratio: \"NaN\"\n"},
      {"negative bound",
       {"container-resources", "--memory-limits-min", "app=-1Gi"},
       "Error: invalid limits.memory miniumum: \"-1Gi\"\n"},
  };
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    std::vector<std::string> args = {"edit", "workloads"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Supplies a filter, so that the refusal to edit all workloads cannot stand in for the error
    // under test.
    args.insert(args.end(), {"--cluster", "c1"});
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << c.label;
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err) << c.label;
    } else {
      EXPECT_TRUE(o.err.starts_with("Error: ")) << c.label << ": " << o.err;
    }
    // Covers reads too: flags are checked before the workloads are listed.
    EXPECT_TRUE(ServiceRequests().empty()) << c.label;
  }
}

// Unlike the paged PATCH of a settings edit, a reset sends one POST per workload, with the
// workload's identity and a "Reset" reason in the body.
TEST_F(EditWorkloadsTest, ResetPostsAResetStatusToEachWorkload) {
  // The managed workload is reached too: reset is no settings change.
  Outcome o = Veltrane({"edit", "workloads", "reset", "--cluster", "c1", "--resource", "deployments"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "workload \"c1/shop/deployments/web\" reset.\n"
            "workload \"c1/shop/deployments/api\" reset.\n"
            "workload \"c1/shop/deployments/owned\" reset.\n");
  auto changes = ChangeRequests();
  // Three Deployments in c1 match, the managed one included; the resource filter leaves out the
  // StatefulSet db.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].method, "POST");
  EXPECT_EQ(changes[0].path, "/v3/workloads");
  EXPECT_EQ(Canonical(changes[0].body),
            R"({"cluster":"c1","messages":[{"reason":"Reset"}],"name":"web","namespace":"shop",)"
            R"("resource":"deployments"})");
  // The third request belongs to the managed workload, which settings edits pass over.
  EXPECT_EQ(Canonical(changes[2].body),
            R"({"cluster":"c1","messages":[{"reason":"Reset"}],"name":"owned","namespace":"shop",)"
            R"("resource":"deployments"})");

  fake_.ForgetRequests();
  // The value 1700000000 is read as seconds since the Unix epoch, which is 2023-11-14T22:13:20Z,
  // and travels as the message text.
  o = Veltrane({"edit", "workloads", "reset", "--name", "batch", "-c", "1700000000"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "workload \"c2/deployments/batch\" reset.\n");
  changes = ChangeRequests();
  ASSERT_EQ(changes.size(), 1u);
  // The batch workload has no namespace, so the body leaves that member out instead of sending an
  // empty one.
  EXPECT_EQ(Canonical(changes[0].body),
            R"({"cluster":"c2","messages":[{"message":"2023-11-14T22:13:20Z","reason":"Reset"}],"name":"batch",)"
            R"("resource":"deployments"})");
}

// With concurrent consumers the callbacks print from several tasks: every
// line still comes out whole, once per workload.
TEST_F(EditWorkloadsTest, ConcurrentPagesPrintWholeLines) {
  // Splits the output at its newlines and sorts the lines, since the order in which concurrent
  // tasks finish is not fixed.
  auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop moves start past each newline found, so "a\nb\n" gives "a" and "b" and leaves start
    // at 4, the size of the text.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    // Text after the last newline would leave start short of the size, so a line that was cut off
    // fails here.
    EXPECT_EQ(start, text.size()) << text;
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // A chunk size of 1 puts each workload on a page of its own, which gives the three consumers
  // separate pages to work on at the same time.
  Outcome o = Veltrane(
      {"edit", "workloads", "schedule", "--monthly", "--cluster", "c1", "--chunk-size", "1", "--concurrency", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The whole list is compared, so a line that is torn, lost or printed twice fails the check.
  EXPECT_EQ(sorted_lines(o.out), (std::vector<std::string>{"workload \"c1/shop/deployments/api\" updated.",
                                                           "workload \"c1/shop/deployments/web\" updated.",
                                                           "workload \"c1/shop/statefulsets/db\" updated."}));
  o = Veltrane({"edit", "workloads", "reset", "--cluster", "c1", "--chunk-size", "1", "--concurrency", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Sorting puts the Deployments before the StatefulSet. The managed workload appears here but not
  // above, because a reset does not exclude it.
  EXPECT_EQ(sorted_lines(o.out),
            (std::vector<std::string>{
                "workload \"c1/shop/deployments/api\" reset.", "workload \"c1/shop/deployments/owned\" reset.",
                "workload \"c1/shop/deployments/web\" reset.", "workload \"c1/shop/statefulsets/db\" reset."}));
  // The fake's own count confirms that four resets arrived, one for each line printed, and that no
  // workload was reset twice.
  EXPECT_EQ(fake_.Seed([](fake::State& s) { return s.synchronized.size(); }), 4u);
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
