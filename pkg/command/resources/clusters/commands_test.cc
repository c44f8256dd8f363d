// The cluster commands through the built program against the fake service.
#include "pkg/command/resources/clusters/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pkg/command/resources/workloads/program_test_util.h"
#include "platform/core/file.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testutil/paths.h"

namespace veltrane::command::resources::clusters {
namespace {

using platform::value::Value;
using workloads::testing::Outcome;
namespace fake = tests::fakes::service;

// Adds to the program fixture the seed data, a way to feed standard input, and readers of the
// requests the fake recorded. The tests check both sides of a command: what it printed and what it
// sent.
class ClusterCommandsTest : public workloads::testing::ProgramTest {
 protected:
  // east runs every product, with a labelled node and a creation time;
  // west is inactive and runs none.
  void SeedTwo() {
    // The exact tables, names and labels expected further down come from these records, so a
    // change here has to be carried into those texts.
    fake_.Seed([](fake::State& s) {
      Value east = fake::MakeCluster("east", {{"team", "a"}});
      // ombrant is listed twice, 0.9 before 1.0, and the tables expect 1.0, so a row has to choose
      // one of several versions of a product.
      east.MutableMap().Set(
          "veltrane",
          Value::MakeMap(
              {{"products", Value::MakeList({
                                Value::MakeMap({{"name", Value("ombrant")}, {"version", Value("0.9")}}),
                                Value::MakeMap({{"name", Value("ombrant")}, {"version", Value("1.0")}}),
                                Value::MakeMap({{"name", Value("veltrane-agent")}, {"version", Value("2.1")}}),
                                Value::MakeMap({{"name", Value("veltrane-applier")}, {"version", Value("3.2")}}),
                            })}}));
      // The label value z1 occurs nowhere else in the record, which lets
      // NodeLabelsOnlyWhenAskedFor search the output for it as plain text.
      east.MutableMap().Set(
          "nodes", Value::MakeList(
                       {Value::MakeMap({{"name", Value("n1")}, {"labels", Value::MakeMap({{"zone", Value("z1")}})}})}));
      s.AddCluster(east);
      s.AddCluster(fake::MakeCluster("west", {}, "Inactive"));
      // The three mappings differ on purpose-relevant points: deployments has two short names,
      // nodes is not namespaced, and rollouts has no shortNames key, which must become an empty
      // table cell and stay absent when posted back.
      s.cluster_api_resources["east"] = *platform::json::Parse(R"({"resources": [
          {"name": "deployments", "apiVersion": "apps/v1", "kind": "Deployment", "namespaced": true,
           "shortNames": ["deploy", "dp"]},
          {"name": "nodes", "apiVersion": "v1", "kind": "Node", "namespaced": false, "shortNames": ["no"]},
          {"name": "rollouts", "apiVersion": "argoproj.io/v1alpha1", "kind": "Rollout", "namespaced": true}]})");
    });
  }

  // Runs the program with the text on its standard input.
  Outcome WithInput(std::vector<std::string> args, std::string input) {
    // With inherit_env off the program sees just the variables set below, so settings in the
    // environment of whoever runs the tests cannot change the outcome.
    platform::proc::Command cmd{
        .program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane", .args = std::move(args), .inherit_env = false};
    // Home and configuration both lie under the fixture's own directory, and the endpoint is the
    // fake's address, so a run neither reads a real configuration nor reaches a real service.
    cmd.env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(), "PATH=/usr/bin:/bin",
               "VELTRANE_API_ENDPOINT=" + fake_.URL(), "VELTRANE_TOKEN=test-token"};
    cmd.input = platform::proc::Input::FromString(std::move(input));
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    // An ASSERT cannot be used here, since it returns without a value and this method returns an
    // Outcome. If the program did not start, the failure is recorded and the method still returns.
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // The body of the last request of a method and path, as compact JSON.
  std::string LastBody(std::string_view method, std::string_view path) const {
    // Each match overwrites the one before, so the last request wins. "(none)" is not valid JSON
    // and therefore cannot equal a wanted body when no request matched.
    std::string body = "(none)";
    for (const auto& r : fake_.Requests()) {
      if (r.method != method || r.path != path) continue;
      // Parsing and writing the body again removes differences in spacing. A body that does not
      // parse is returned as it was sent, so the mismatch shows it.
      auto v = platform::json::Parse(r.body);
      body = v ? *platform::json::Write(*v) : r.body;
    }
    return body;
  }

  std::string ContentType(std::string_view method, std::string_view path) const {
    // As in LastBody the last match wins; the text stays empty when no request matched.
    std::string type;
    for (const auto& r : fake_.Requests()) {
      if (r.method == method && r.path == path) type = r.header.Get("Content-Type");
    }
    return type;
  }
};

TEST_F(ClusterCommandsTest, CreateSendsTheFormAndPrintsTheCreatedLine) {
  Outcome o = Veltrane({"create", "cluster", "north", "--set-label", "env=prod"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "cluster \"north\" created.\n");
  // The label flag env=prod arrives as a member of a labels object, not as the text that was
  // typed.
  EXPECT_EQ(LastBody("POST", "/v3/clusters"), R"({"labels":{"env":"prod"},"name":"north"})");

  // With -o name the sentence about the creation gives way to the bare name.
  o = Veltrane({"create", "cluster", "south", "-o", "name"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "south\n");

  // The service's refusal is the command's error, unchanged.
  o = Veltrane({"create", "cluster", "north"});
  // north was created by the first command of this test, so the second attempt meets an existing
  // cluster.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cluster already exists"), std::string::npos) << o.err;
}

TEST_F(ClusterCommandsTest, ArgumentCountsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Four rows fail on the argument count. "delete clusters" accepts any number of arguments, so
  // with none it gets as far as RunDelete, which refuses by itself because an empty list of names
  // would match every cluster.
  const std::vector<Case> cases = {
      {{"create", "cluster"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"edit", "cluster", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"get", "api-resources"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"edit", "api-resources", "a", "b", "--reset"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"delete", "clusters"}, "Error: refusing to delete all clusters\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1) << c.args[1];
    // Just the start of the error output is compared; text that follows the message is left
    // unchecked.
    EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
  }
  // A total of zero is stricter than an empty list of changes: reading from the service would fail
  // the test too.
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(ClusterCommandsTest, DeleteRemovesTheNamedClustersInOrder) {
  SeedTwo();
  fake_.Seed([](fake::State& s) { s.AddCluster(fake::MakeCluster("south")); });
  // The names are given against the order of seeding, so the output and the DELETE requests show
  // that argument order decides.
  Outcome o = Veltrane({"delete", "clusters", "west", "east"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "cluster \"west\" deleted.\ncluster \"east\" deleted.\n");
  EXPECT_EQ(Changes(), (std::vector<std::string>{"DELETE /v3/clusters/west", "DELETE /v3/clusters/east"}));

  // The first cluster that cannot be fetched ends the command; the ones
  // before it stay deleted.
  fake_.ForgetRequests();
  // south exists and gone does not. The scan stops at gone, so north is not reached and the one
  // recorded change is the deletion of south.
  o = Veltrane({"delete", "cluster", "south", "gone", "north"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "cluster \"south\" deleted.\n");
  EXPECT_NE(o.err.find("cluster not found"), std::string::npos) << o.err;
  EXPECT_EQ(Changes(), (std::vector<std::string>{"DELETE /v3/clusters/south"}));

  // Unless missing clusters are to be ignored.
  fake_.Seed([](fake::State& s) { s.AddCluster(fake::MakeCluster("north")); });
  // Here RunDelete scans name by name: the 404 for gone is passed over without any output, and
  // north is still deleted.
  o = Veltrane({"delete", "cluster", "gone", "north", "--ignore-not-found"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "cluster \"north\" deleted.\n");
}

TEST_F(ClusterCommandsTest, EditSendsTheFlagsAsOneStrategicPatch) {
  SeedTwo();
  // An edit without flags is not an error: the empty patch is still sent, and the updated line is
  // printed.
  Outcome o = Veltrane({"edit", "cluster", "east"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "cluster \"east\" updated.\n");
  EXPECT_EQ(LastBody("PATCH", "/v3/clusters/east"), "{}");
  // RunEdit names the patch kind "strategic", and this header is where that shows. The "$patch"
  // member used below is a directive of that kind of patch.
  EXPECT_EQ(ContentType("PATCH", "/v3/clusters/east"), "application/strategic-merge-patch+json");

  // "--dry-run none" must behave like leaving the flag out, so this command really sends its
  // patch.
  o = Veltrane({"edit", "cluster", "east", "--set-label", "team=-", "--set-label", "tier=1", "--dry-run", "none",
                "--set-instance-category-key", "example.com/cat", "--set-instance-category", "c,2,Compute Optimized",
                "--set-instance-category", "m,4,General Purpose", "-o", "json"});
  EXPECT_EQ(o.status, 0) << o.err;
  // The dash for team turns into null, tier stays the string "1", and the ratios 2 and 4 are
  // numbers. The comma-separated categories keep their flag order inside one list.
  EXPECT_EQ(LastBody("PATCH", "/v3/clusters/east"),
            R"({"labels":{"team":null,"tier":"1"},"nodeInstances":{"$patch":"replace","categoryKey":"example.com/cat",)"
            R"("categoryValues":[{"memoryCPURatio":2,"name":"c","title":"Compute Optimized"},)"
            R"({"memoryCPURatio":4,"name":"m","title":"General Purpose"}]}})");
  // -o json prints the updated record.
  auto printed = platform::json::Parse(o.out);
  // ASSERT rather than EXPECT, because the next lines dereference the parsed value.
  ASSERT_TRUE(printed) << o.out;
  EXPECT_EQ(printed->AsMap().Find("name")->AsString(), "east");
  // The value comes from the record the service returned, so it shows that the patch was applied
  // and not merely accepted.
  EXPECT_EQ(printed->AsMap().Find("labels")->AsMap().Find("tier")->AsString(), "1");
}

TEST_F(ClusterCommandsTest, EditDryRunsPrintThePatchAndSendNothing) {
  SeedTwo();
  // Both modes share one expected text, since RunEdit answers "server" locally as well.
  for (std::string mode : {"client", "server"}) {
    // This covers three kinds of value at once: a dash that becomes null, a product text split at
    // the slash into name and version, and a switch that yields a null of its own.
    Outcome o = Veltrane({"edit", "cluster", "east", "--set-label", "team=-", "--set-auto-scaler", "scaler/1.2",
                          "--reset-uid", "--dry-run", mode});
    EXPECT_EQ(o.status, 0) << o.err;
    // The printer indents the patch, unlike the compact form in which LastBody returns a sent one.
    EXPECT_EQ(o.out,
              "{\n"
              "  \"autoScaler\": {\n"
              "    \"name\": \"scaler\",\n"
              "    \"version\": \"1.2\"\n"
              "  },\n"
              "  \"kubernetes\": {\n"
              "    \"systemNamespaceUID\": null\n"
              "  },\n"
              "  \"labels\": {\n"
              "    \"team\": null\n"
              "  }\n"
              "}\n")
        << mode;
  }
  // Flag errors are found before anything is sent.
  Outcome o = Veltrane({"edit", "cluster", "east", "--set-label", "a=1", "--set-instance-category", "c,2"});
  // The label is valid and only the category is one field short, yet the label is not sent either:
  // the patch is built as a whole or not at all.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: instance categories must be specified as: name,ratio,title\n");
  // These two flags exclude each other, so the command fails even though each is fine alone.
  o = Veltrane({"edit", "cluster", "east", "--remove-node", "n1", "--update-node", "n1"});
  EXPECT_EQ(o.status, 1);
  // The fixture has not forgotten any requests in this test, so the empty list covers both dry
  // runs and both failed commands.
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

TEST_F(ClusterCommandsTest, GetShowsRowsInEveryFormat) {
  SeedTwo();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Expected tables are compared to the character, including the padding. west has no products, so
  // its version cells are blank while its Kubernetes version is filled. Where names are given,
  // rows follow the arguments: "west east" prints west first.
  const std::vector<Case> cases = {
      {{"get", "clusters"},
       "NAME   OMBRANT VERSION   STATUS\n"
       "east   1.0               Created\n"
       "west                     Inactive\n"},
      {{"get", "clusters", "-o", "wide", "--show-labels"},
       "NAME   OMBRANT VERSION   KUBERNETES VERSION   AGENT VERSION   APPLIER VERSION   STATUS     LABELS\n"
       "east   1.0               v1.29.0              2.1             3.2               Created    team=a\n"
       "west                     v1.29.0                                                Inactive   \n"},
      {{"get", "clusters", "-o", "name", "west", "east"}, "west\neast\n"},
      {{"get", "clusters", "--state", "Inactive", "-o", "name"}, "west\n"},
      {{"get", "clusters", "--sort-by", "status", "--field-selector", "status!=Created", "-o", "name"}, "west\n"},
      // Concurrent scan tasks add rows in any order; the sort orders them.
      {{"get", "clusters", "--concurrency", "3", "--chunk-size", "1", "--sort-by", "name", "-o", "name"},
       "east\nwest\n"},
      {{"get", "clusters", "-o", "csv", "east"},
       "name,ombrant_version,kubernetes_version,agent_version,applier_version,status,age\n"
       "east,1.0,v1.29.0,2.1,3.2,Created,\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    // The last argument serves as the label of a failing row.
    EXPECT_EQ(o.out, c.out) << c.args.back();
  }
  // Rows held for a sort print what streamed rows print: the table-style
  // formats without the records they drop, json with the records.
  for (std::string format : {"wide", "csv", "json"}) {
    // Without --sort-by the rows are printed as they arrive; with it they are collected first.
    // Seeding order is already name order, east then west, so both runs must print the same bytes.
    Outcome streamed = Veltrane({"get", "clusters", "--show-labels", "-o", format});
    // If the streamed run failed, comparing against its output would prove nothing, so the test
    // stops here.
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    Outcome held = Veltrane({"get", "clusters", "--show-labels", "-o", format, "--sort-by", "name"});
    EXPECT_EQ(held.out, streamed.out) << format;
  }

  Outcome o = Veltrane({"get", "clusters", "nowhere"});
  // A name that does not exist is an error, not an empty table.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cluster not found"), std::string::npos) << o.err;
}

TEST_F(ClusterCommandsTest, NodeLabelsOnlyWhenAskedFor) {
  SeedTwo();
  for (std::string format : {"json", "yaml"}) {
    Outcome o = Veltrane({"get", "clusters", "east", "-o", format});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("z1"), std::string::npos) << o.out;
    // The node itself must remain in the output; finding n1 shows that its labels alone were left
    // out.
    EXPECT_NE(o.out.find("n1"), std::string::npos) << o.out;
    o = Veltrane({"get", "clusters", "east", "-o", format, "--show-node-labels"});
    // The same command with the flag prints the label, which proves that z1 was there to be
    // hidden.
    EXPECT_NE(o.out.find("z1"), std::string::npos) << o.out;
  }
}

// What "get api-resources" prints must be accepted unchanged by "edit api-resources", so the
// output of the first is the input of the second.
TEST_F(ClusterCommandsTest, APIResourceTableRoundTrip) {
  SeedTwo();
  Outcome table = Veltrane({"get", "api-resources", "east"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "NAME          SHORTNAMES   APIVERSION             NAMESPACED   KIND\n"
            "deployments   deploy,dp    apps/v1                true         Deployment\n"
            "nodes         no           v1                     false        Node\n"
            "rollouts                   argoproj.io/v1alpha1   true         Rollout\n");

  // The table has no column for singular names, so --singular supplies one for nodes.
  Outcome o = WithInput({"edit", "api-resources", "east", "-f", "-", "--singular", "nodes=node"}, table.out);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "API resources updated.\n");
  // Rows are gathered by their APIVERSION into one group each, in the order the table first names
  // them: apps/v1, v1, argoproj.io/v1alpha1. The version moves up to groupVersion and is left
  // empty in the resource. "deploy,dp" becomes a list of two, the empty cell of rollouts gives no
  // shortNames key, and singularName appears for nodes alone.
  EXPECT_EQ(LastBody("POST", "/v3/clusters/east/api-resources"),
            R"([{"groupVersion":"apps/v1","resources":[{"apiVersion":"","kind":"Deployment","name":"deployments",)"
            R"("namespaced":true,"shortNames":["deploy","dp"]}]},)"
            R"({"groupVersion":"v1","resources":[{"apiVersion":"","kind":"Node","name":"nodes","namespaced":false,)"
            R"("shortNames":["no"],"singularName":"node"}]},)"
            R"({"groupVersion":"argoproj.io/v1alpha1","resources":[{"apiVersion":"","kind":"Rollout",)"
            R"("name":"rollouts","namespaced":true}]}])");

  // The same from a file, which the command leaves as it was.
  std::filesystem::path file = home_ / "resources.txt";
  { std::ofstream(file) << table.out; }
  o = Veltrane({"edit", "api-resources", "east", "--filename", file.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  // Comparing the whole content catches a rewrite that would merely change the spacing.
  EXPECT_EQ(*platform::core::ReadFile(file.string()), table.out);

  // A reset posts the empty list, whatever the file says.
  o = Veltrane({"edit", "api-resources", "east", "--reset", "-f", file.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  // The file still holds three valid rows, so "[]" can come only from the reset.
  EXPECT_EQ(LastBody("POST", "/v3/clusters/east/api-resources"), "[]");
}

TEST_F(ClusterCommandsTest, APIResourceFailuresPostNothing) {
  SeedTwo();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"other header",
       {"-f", "-"},
       "NAME KIND\nnodes no v1 false Node\n",
       "Error: expected columns NAME,SHORTNAMES,APIVERSION,NAMESPACED,KIND\n"},
      {"blank line",
       {"-f", "-"},
       "nodes no v1 false Node\n\n",
       "Error: line 2: expected the columns NAME,SHORTNAMES,APIVERSION,NAMESPACED,KIND, found 0 fields\n"},
      {"no input named",
       {},
       "",
       "Error: the API resources must be given with --filename (\"-\" for standard input) or --reset\n"},
      {"missing file", {"-f", "/nonexistent/table"}, "", "Error: open /nonexistent/table: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // The shared start of the command is added here, so a case lists only what differs.
    std::vector<std::string> args = {"edit", "api-resources", "east"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = WithInput(args, c.input);
    EXPECT_EQ(o.status, 1) << c.name;
    // The whole error output is compared, so these failures must print one line and nothing after
    // it.
    EXPECT_EQ(o.err, c.err) << c.name;
  }
  // Checked once after the loop, as a single posted change from any of the cases would show up
  // here.
  EXPECT_EQ(Changes(), std::vector<std::string>{});

  // The flag column does not sort: an error, not a stop of the program.
  Outcome o = Veltrane({"get", "api-resources", "east", "--sort-by", "namespaced"});
  // NAMESPACED holds true or false, a type the sort does not handle; the failure must reach the
  // user as exit status 1 with a message.
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("Error: unknown sort type bool")) << o.err;
  // A text column sorts without complaint. Just the status is checked here, not the order of the
  // names.
  o = Veltrane({"get", "api-resources", "east", "--sort-by", "kind", "-o", "name"});
  EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace
}  // namespace veltrane::command::resources::clusters
