// delete, label and annotate workloads through the built program against
// the fake service.
#include "pkg/command/resources/workloads/metadata.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "pkg/command/resources/workloads/delete.h"

namespace veltrane::command::resources::workloads {
namespace {

using platform::value::Value;
using testing::Outcome;
namespace fake = tests::fakes::service;

// Three seeded workloads give the filters something to tell apart: "web" exists in both clusters,
// so --name web matches two, while "db" is the one Inactive workload and has no labels. Expected
// lists follow the order in which SetUp adds them.
class ChangeWorkloadsTest : public testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    fake_.Seed([](fake::State& s) {
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "web", {{"app", "web"}, {"tier", "front"}}));
      s.AddWorkload(fake::MakeWorkload("c1", "statefulsets", "ns", "db", {}, "Inactive"));
      // The only annotation seeded here goes on this workload, so the annotate --list case has one
      // workload with pairs, and AnnotateSetsAndRemoves has an existing key to remove.
      Value api = fake::MakeWorkload("c2", "deployments", "other", "web", {{"team", "a"}});
      api.MutableMap().Set("annotations", Value::MakeMap({{"owner", Value::String("ops")}}));
      s.AddWorkload(api);
    });
  }

  // Reads the fake's state by returning a value from the Seed callback. Keys have the form
  // cluster/namespace/resource/name, as in "c1/ns/deployments/web".
  std::vector<std::string> Names() {
    return fake_.Seed([](fake::State& s) {
      std::vector<std::string> out;
      for (const Value& w : s.workloads) out.push_back(fake::WorkloadKeyOf(w));
      return out;
    });
  }
  // A missing workload gives "gone", which cannot be mistaken for a workload whose labels are
  // empty.
  std::string Labels(std::string_view key) {
    return fake_.Seed([&](fake::State& s) {
      Value* w = s.FindWorkload(key);
      return w ? platform::value::GoText(fake::Member(*w, "labels")) : std::string("gone");
    });
  }
};

TEST_F(ChangeWorkloadsTest, UnfilteredChangesAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each row reaches one check, so the order of the checks matters. The filter test comes first in
  // Run, which is why the rows about bad pairs and formats carry --cluster c1. A chunk size does
  // not count as a filter, and --list without a filter is refused with the same "update" wording
  // although it changes nothing.
  const std::vector<Case> cases = {
      {{"delete", "workloads"}, "Error: refusing to delete all workloads\n"},
      {{"delete", "workloads", "--chunk-size", "5"}, "Error: refusing to delete all workloads\n"},
      {{"label", "workloads", "app=web"}, "Error: refusing to update all workloads\n"},
      {{"label", "workloads", "--list"}, "Error: refusing to update all workloads\n"},
      {{"annotate", "workloads", "--list"}, "Error: refusing to update all workloads\n"},
      {{"label", "workloads", "--cluster", "c1", "app="},
       "Error: invalid KEY=VALUE pair \"app=\", missing VALUE (did you mean \"app-\"?)\n"},
      {{"label", "workloads", "--cluster", "c1"}, "Error: must specify at least one KEY=VALUE pair\n"},
      {{"annotate", "workloads", "--cluster", "c1", "=x"}, "Error: invalid KEY=VALUE pair \"=x\", missing KEY\n"},
      // Printed after each change: a format the command lacks is refused first.
      {{"delete", "workloads", "--cluster", "c1", "-o", "json"}, "Error: unknown format: json\n"},
      {{"label", "workloads", "--cluster", "c1", "app=web", "-o", "yaml"}, "Error: unknown format: yaml\n"},
      {{"label", "workloads", "--cluster", "c1", "--list", "-o", "name"},
       "Error: if any flags in the group [list output] are set none of the others can be; [list output] were all "
       "set\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    // Zero requests is stricter than zero changes: a command that listed the workloads first and
    // refused afterwards would fail here.
    EXPECT_EQ(fake_.RequestCount(), 0u);
  }
}

TEST_F(ChangeWorkloadsTest, DeleteTheSelectedWorkloads) {
  Outcome inactive = Veltrane({"delete", "workloads", "--state", "Inactive"});
  EXPECT_EQ(inactive.status, 0) << inactive.err;
  EXPECT_EQ(inactive.out, "workload \"db\" deleted.\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"c1/ns/deployments/web", "c2/other/deployments/web"}));
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /v3/workloads/c1/ns/statefulsets/db"});

  // Runs on what the first delete left: "db" is gone and both "web" workloads remain. The name
  // format prints the bare name, hence two equal lines.
  Outcome names = Veltrane({"delete", "workloads", "--name", "web", "-o", "name"});
  EXPECT_EQ(names.status, 0) << names.err;
  EXPECT_EQ(names.out, "web\nweb\n");
  EXPECT_TRUE(Names().empty());
}

TEST_F(ChangeWorkloadsTest, AFailedDeleteEndsTheRun) {
  // The fault covers only paths under c2, so the c1 "web" is deleted and reported before the c2
  // one fails. One output line together with a failing status shows that each line is printed
  // right after its own delete, not at the end.
  fake_.AddFault({.method = "DELETE", .path = "/v3/workloads/c2/", .status = 500, .message = "storage down"});
  Outcome o = Veltrane({"delete", "workloads", "--name", "web"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "workload \"web\" deleted.\n");
  EXPECT_NE(o.err.find("storage down"), std::string::npos) << o.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"c1/ns/statefulsets/db", "c2/other/deployments/web"}));
}

TEST_F(ChangeWorkloadsTest, LabelWithOneStrategicMergePatchEach) {
  Outcome o = Veltrane({"label", "workloads", "--cluster", "c1", "app=we\"b\\", "tier-"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "workload \"c1/ns/deployments/web\" updated.\n"
            "workload \"c1/ns/statefulsets/db\" updated.\n");
  std::vector<std::string> patches;
  // The scan that finds the workloads is recorded as well, so other methods are skipped.
  for (const auto& r : fake_.Requests()) {
    if (r.method != "PATCH") continue;
    patches.push_back(r.path + " " + std::string(r.header.Get("Content-Type")) + " " + r.body);
  }
  // The value travels as a JSON string, whatever it holds.
  const std::string body = R"({"labels":{"app":"we\"b\\","tier":null}})"
                           "\n";
  EXPECT_EQ(patches, (std::vector<std::string>{
                         "/v3/workloads/c1/ns/deployments/web application/strategic-merge-patch+json " + body,
                         "/v3/workloads/c1/ns/statefulsets/db application/strategic-merge-patch+json " + body}));
  // From app=web and tier=front, the patch replaces app and drops tier. The c2 workload lies
  // outside the filter and keeps its label.
  EXPECT_EQ(Labels("c1/ns/deployments/web"), "map[app:we\"b\\]");
  EXPECT_EQ(Labels("c2/other/deployments/web"), "map[team:a]");
}

TEST_F(ChangeWorkloadsTest, ListPrintsThePairs) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    size_t full_fetches;
  };
  // The heading depends on how many workloads match, not on how many have pairs: namespace ns
  // matches two, so "web" gets a heading though "db" prints nothing. In the annotate case two
  // workloads are in state Created, and both must be fetched to learn that only one has
  // annotations, hence 2.
  const std::vector<Case> cases = {
      // One match: no heading.
      {{"label", "workloads", "--list", "--cluster", "c1", "--name", "web"}, "app=web\ntier=front\n", 0},
      // Several: a heading for each workload that has pairs; db has none.
      {{"label", "workloads", "--list", "--namespace", "ns"}, "# c1/ns/deployments/web\napp=web\ntier=front\n", 0},
      {{"label", "workloads", "--list", "--name", "web"},
       "# c1/ns/deployments/web\napp=web\ntier=front\n# c2/other/deployments/web\nteam=a\n",
       0},
      // Annotations are only in the full record.
      {{"annotate", "workloads", "--list", "--state", "Created"}, "# c2/other/deployments/web\nowner=ops\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Requests pile up across runs of one test, so they are cleared to let the fetch count cover
    // this case alone.
    fake_.ForgetRequests();
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(Count("GET", "/v3/workloads/"), c.full_fetches);
    EXPECT_TRUE(Changes().empty());
  }
}

TEST_F(ChangeWorkloadsTest, AnnotateSetsAndRemoves) {
  // The pair splits at its first equals sign, so "note=a=b" sets note to "a=b". The second run
  // lists a single match, which is why its output has no heading.
  Outcome o = Veltrane({"annotate", "workloads", "--cluster", "c2", "note=a=b", "owner-", "-o", "name"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "web\n");
  Outcome list = Veltrane({"annotate", "workloads", "--list", "--cluster", "c2"});
  EXPECT_EQ(list.out, "note=a=b\n");
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
