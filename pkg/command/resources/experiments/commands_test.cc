// The experiment commands through the built program against the fake
// experiments service.
#include "pkg/command/resources/experiments/commands.h"

#include <gtest/gtest.h>

#include <chrono>

#include "pkg/command/built_program_test.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace veltrane::command::resources::experiments {
namespace {

using command::testing::Outcome;
using platform::value::Value;
namespace fake = tests::fakes::service;

// The parse result is used unchecked, so the text must be valid JSON.
Value Doc(std::string_view json) { return *platform::json::Parse(json); }

// Runs the program against the fake experiments service. Tests start with no experiments and add
// what they need through SeedMany.
class ExperimentCommandsTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    // Only the experiments endpoint names the fake: the token must reach
    // it by that variable alone.
    env_ = {"VELTRANE_TOKEN=test-token", "VELTRANE_EXPERIMENTS_ENDPOINT=" + fake_.URL() + "/v1/experiments"};
  }

  // exp-1 ... exp-n, the odd ones labelled team=a; exp-k has k observations.
  void SeedMany(int n, int page_size) {
    // Observations equal the index, which lets tests tell number order from text order: exp-10 has
    // 10 and comes after exp-2.
    fake_.Seed([&](fake::State& s) {
      s.experiments_options.page_size = page_size;
      for (int i = 1; i <= n; ++i) {
        Value e = Doc(R"({"metrics":[{"name":"cost","minimize":true}],"parameters":[]})");
        e.MutableMap().Set("displayName", Value::String("Experiment " + std::to_string(i)));
        e.MutableMap().Set("observations", Value::Int(i));
        // With n = 12 each team gets six: 1, 3, 5, 7, 9 and 11 are "a", the even ones "b".
        e.MutableMap().Set("labels", Doc(i % 2 ? R"({"team":"a"})" : R"({"team":"b"})"));
        s.experiments["exp-" + std::to_string(i)] = e;
      }
    });
  }
};

TEST_F(ExperimentCommandsTest, AListWhoseNextLinkLeadsBackIsReadOnce) {
  SeedMany(1, 5);
  // The page's next link names the page itself, which would loop forever if it were simply
  // followed.
  fake_.Seed([](fake::State& s) { s.experiments_options.next_is_self = true; });
  for (std::string chunk : {"0", "5"}) {
    // Clears the count of the previous round, so that the check for one GET holds for each chunk
    // size alone.
    fake_.ForgetRequests();
    Outcome r = Veltrane({"get", "experiments", "--chunk-size", chunk});
    EXPECT_EQ(r.status, 1) << chunk;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("leads back to a page already read"), std::string::npos) << r.err;
    // One request only: the repeated link is noticed before it is fetched a second time.
    EXPECT_EQ(Sent("GET").size(), 1u) << chunk;
  }
}

TEST_F(ExperimentCommandsTest, ListsEveryPageInEveryFormat) {
  SeedMany(12, 5);
  // Twelve experiments at five a page make pages of 5, 5 and 2.
  Outcome table = Veltrane({"get", "experiments", "--sort-by", "name", "--chunk-size", "5"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::string want = "NAME\n";
  for (int i = 1; i <= 12; ++i) want += "exp-" + std::to_string(i) + "\n";
  // Numeric-aware: exp-2 before exp-10.
  EXPECT_EQ(table.out, want);
  // Three pages along the service's next links, each with the token.
  std::vector<std::string> sent = Sent("GET");
  // The offsets 5 and 10 come from the service's links; the program itself asks only for the
  // limit.
  EXPECT_EQ(sent, (std::vector<std::string>{"GET /v1/experiments/?limit=5", "GET /v1/experiments/?limit=5&offset=5",
                                            "GET /v1/experiments/?limit=5&offset=10"}));
  for (const auto& r : fake_.Requests()) EXPECT_EQ(r.header.Get("Authorization"), "Bearer test-token");

  fake_.ForgetRequests();
  // Without --sort-by the rows keep the service's order, which is by text: exp-11 stands before
  // exp-3.
  Outcome chunked = Veltrane({"get", "experiments", "--chunk-size", "4", "-l", "team=a", "-o", "name"});
  ASSERT_EQ(chunked.status, 0) << chunked.err;
  EXPECT_EQ(chunked.out, "exp-1\nexp-11\nexp-3\nexp-5\nexp-7\nexp-9\n");
  // Only the first request is checked here. The "=" of the selector is escaped as %3D inside the
  // query value.
  EXPECT_EQ(Sent("GET").front(), "GET /v1/experiments/?labelSelector=team%3Da&limit=4");

  Outcome wide =
      Veltrane({"get", "experiments", "-l", "team=b", "-o", "wide", "--sort-by", "observations", "--show-labels"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.out,
            "NAME     OBSERVATIONS   LABELS\n"
            "exp-2    2              team=b\n"
            "exp-4    4              team=b\n"
            "exp-6    6              team=b\n"
            "exp-8    8              team=b\n"
            "exp-10   10             team=b\n"
            "exp-12   12             team=b\n");

  Outcome json = Veltrane({"get", "experiments", "exp-3", "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Rows held for a sort keep the experiments for json.
  Outcome held = Veltrane({"get", "experiments", "exp-3", "-o", "json", "--sort-by", "name"});
  EXPECT_EQ(held.out, json.out);
  // The service's record, in its own member order, without name or links.
  std::string compact;
  // Dropping spaces and newlines makes the comparison independent of indentation, but it also
  // takes the space out of values: "Experiment 3" is expected as "Experiment3".
  for (char c : json.out) {
    if (c != ' ' && c != '\n') compact += c;
  }
  EXPECT_EQ(compact,
            R"({"items":[{"displayName":"Experiment3","observations":3,"metrics":[{"name":"cost","minimize":true}],)"
            R"("parameters":[],"labels":{"team":"a"}}]})");
  // Lists the record always carries are null when the service gave none,
  // and stay lists when it gave them, empty or not.
  fake_.Seed([](fake::State& st) { st.experiments["bare"] = Doc(R"({"displayName":"Bare","metrics":[]})"); });
  Outcome bare = Veltrane({"get", "experiments", "bare", "-o", "json"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  compact.clear();
  for (char c : bare.out) {
    if (c != ' ' && c != '\n') compact += c;
  }
  EXPECT_EQ(compact, R"({"items":[{"displayName":"Bare","metrics":[],"parameters":null}]})");

  Outcome yaml = Veltrane({"get", "experiments", "exp-3", "-o", "yaml"});
  ASSERT_EQ(yaml.status, 0) << yaml.err;
  EXPECT_NE(yaml.out.find("displayName: Experiment 3"), std::string::npos) << yaml.out;
  EXPECT_EQ(yaml.out.find("exp-3"), std::string::npos) << "names are not part of the record";

  Outcome csv = Veltrane({"get", "experiments", "exp-3", "exp-10", "-o", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Rows follow the argument order. Observations are a normal column in CSV, while the plain table
  // above shows the name alone.
  EXPECT_EQ(csv.out, "name,observations\nexp-3,3\nexp-10,10\n");

  Outcome columns = Veltrane({"get", "experiments", "exp-3", "-o", "custom-columns=name,Name"});
  // The two column keys differ only in case and are kept apart: "name" is the id, "Name" the
  // display name. Both headings are printed in capitals.
  ASSERT_EQ(columns.status, 0) << columns.err;
  EXPECT_EQ(columns.out, "NAME    NAME\nexp-3   Experiment 3\n");

  Outcome tmpl = Veltrane({"get", "experiments", "exp-3", "-o", "go-template", "--template",
                           "{{range .Items}}{{.Name}} {{.Title}} {{.Link \"self\"}}\n{{end}}"});
  ASSERT_EQ(tmpl.status, 0) << tmpl.err;
  // The template sees the experiment object and not the JSON record, so the name and the links
  // that the record leaves out can be read here.
  EXPECT_EQ(tmpl.out, "exp-3 Experiment 3 " + fake_.URL() + "/v1/experiments/exp-3\n");

  // Numbers in templates read as Go reads them: no second sign, and a
  // float's overflow and underflow by its size.
  const std::string zeros(400, '0');
  // A doubled sign makes the text no number, and float64 then gives 0, while "-5" stays -5. The
  // last value is 1e-331, below the smallest double of about 4.9e-324, so it becomes 0 without an
  // error.
  Outcome signs = Veltrane({"get", "experiments", "exp-3", "-o", "go-template", "--template",
                            R"({{ float64 "--5" }} {{ float64 "+-5" }} {{ float64 "-5" }} )"
                            R"({{ mustFromJson "0.)" +
                                std::string(330, '0') + R"(1" }})"});
  ASSERT_EQ(signs.status, 0) << signs.err;
  EXPECT_EQ(signs.out, "0 0 -5 0");
  // A 1 with 400 zeros times 1e-10 is 1e390, beyond the largest double of about 1.8e308. The
  // negative exponent must not make this pass for an underflow.
  Outcome huge = Veltrane({"get", "experiments", "exp-3", "-o", "go-template", "--template",
                           R"({{ mustFromJson "1)" + zeros + R"(e-10" }})"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("json: cannot unmarshal number 1" + zeros + "e-10 into Go value of type float64"),
            std::string::npos)
      << huge.err;

  // Named experiments ignore the selector.
  fake_.ForgetRequests();
  // No experiment has team=z, so a selector that was applied would leave nothing to print.
  Outcome named = Veltrane({"get", "experiments", "exp-2", "exp-1", "-l", "team=z", "-o", "name"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "exp-2\nexp-1\n");
  // One GET for each name, in argument order, and no list request.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"GET /v1/experiments/exp-2", "GET /v1/experiments/exp-1"}));
}

TEST_F(ExperimentCommandsTest, ListingRefusals) {
  SeedMany(3, 10);
  // The error is matched as a part of stderr. In the first case exp-1 exists, yet nothing is
  // printed, because one missing name fails the whole command. The last two names are refused
  // since, joined to the endpoint, ".." would step out of the experiments path and an empty name
  // would address the list itself.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"get", "experiments", "exp-1", "nope"}, R"(Error: experiment "nope" not found)"},
      {{"get", "experiments", "--sort-by", "budget"}, R"(Error: unknown sort-by key: "budget")"},
      {{"get", "experiments", "-l", "team in (a,b)"}, "only key=value pairs are understood"},
      {{"get", "experiments", "-l", "!team"}, "only key=value pairs are understood"},
      {{"get", "experiments", ".."}, R"(Error: invalid experiment name "..")"},
      {{"get", "experiments", ""}, R"(Error: invalid experiment name "")"},
  };
  for (const Case& c : cases) {
    fake_.ForgetRequests();
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1) << c.args.back();
    EXPECT_EQ(o.out, "") << c.args.back();
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
  }
  // A document cut short is an error, not an empty list.
  fake_.AddFault({.method = "GET", .path = "/v1/experiments/", .truncate = true});
  Outcome cut = Veltrane({"get", "experiments"});
  // The cut reply must give no rows at all, not even those that arrived whole.
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "");

  // The fault above is used up by then, so this list is read normally and simply matches nothing,
  // which is a success.
  Outcome none = Veltrane({"get", "experiments", "-l", "team=z"});
  ASSERT_EQ(none.status, 0) << none.err;
  // The two streams are joined, so the test fixes the message but not which of them carries it.
  EXPECT_EQ(none.out + none.err, "No results found.\n");
}

TEST_F(ExperimentCommandsTest, EditSetsLabels) {
  SeedMany(2, 10);
  // One flag may hold several pairs split at commas, and the flag may be repeated. "owner=" sets
  // an empty value and does not drop the label.
  Outcome r = Veltrane({"edit", "experiment", "exp-1", "--set-label", "tier=gold,owner=", "--set-label", "x=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "experiment \"exp-1\" updated.\n");
  auto posted = RequestsTo("POST", "/v1/experiments/exp-1/labels");
  ASSERT_EQ(posted.size(), 1u);
  // All three labels go in a single POST, with the keys in alphabetical order and not in that of
  // the flags.
  EXPECT_EQ(posted[0].body, R"({"labels":{"owner":"","tier":"gold","x":"1"}})");
  EXPECT_EQ(posted[0].header.Get("Authorization"), "Bearer test-token");

  fake_.ForgetRequests();
  // With no label to set, the command still reports the experiment but sends no change.
  Outcome plain = Veltrane({"edit", "experiment", "exp-2", "-o", "name"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "exp-2\n");
  EXPECT_TRUE(Changes().empty());

  // The experiment gone between the fetch and the labelling.
  fake_.AddFault({.method = "POST", .path = "/v1/experiments/exp-1/labels", .status = 404, .message = ""});
  // The fetch still finds exp-1 and only the POST gets the 404. Its message is empty, so the text
  // with the name has to come from the program.
  Outcome gone = Veltrane({"edit", "experiment", "exp-1", "--set-label", "a=b"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("experiment \"exp-1\" not found"), std::string::npos) << gone.err;

  Outcome two = Veltrane({"edit", "experiment", "exp-1", "exp-2"});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("accepts 1 arg(s), received 2"), std::string::npos) << two.err;
}

TEST_F(ExperimentCommandsTest, DeleteWithAndWithoutIgnoringMissingOnes) {
  SeedMany(3, 10);
  // No names means nothing to do: exit status 0 and not one request.
  Outcome nothing = Veltrane({"delete", "experiments"});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(fake_.RequestCount(), 0u);

  Outcome ignored = Veltrane({"delete", "experiments", "exp-1", "missing", "--ignore-not-found"});
  ASSERT_EQ(ignored.status, 0) << ignored.err;
  EXPECT_EQ(ignored.out, "experiment \"exp-1\" deleted.\n");
  // The missing name does not show up among the changes, so no DELETE was sent for it.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"DELETE /v1/experiments/exp-1"}));

  // The names are handled in order and the first missing one ends the run: exp-2 is already gone,
  // exp-3 is not reached.
  Outcome failed = Veltrane({"delete", "experiments", "exp-2", "missing", "exp-3"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "experiment \"exp-2\" deleted.\n");
  EXPECT_NE(failed.err.find(R"(experiment "missing" not found)"), std::string::npos) << failed.err;
  // Of the three seeded, exp-1 and exp-2 were deleted by the two commands above, which leaves
  // exp-3.
  EXPECT_EQ(fake_.Seed([](fake::State& s) { return s.experiments.size(); }), 1u);
}

TEST_F(ExperimentCommandsTest, CompletesNames) {
  SeedMany(12, 100);
  // The last argument is the prefix to complete: of the twelve names only 1, 10, 11 and 12 start
  // with "exp-1". The line with the colon ends the reply to the shell and is not a name.
  Outcome o = Veltrane({"__complete", "delete", "experiments", "exp-1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "exp-1\nexp-10\nexp-11\nexp-12\n:4\n");

  // A server whose client document cannot be fetched fails no completion;
  // the experiments endpoint still answers, without the credential that
  // could not be prepared.
  fake_.ForgetRequests();
  // Nothing is expected to listen on the free port, so fetching the client document fails at once.
  const std::string unreachable = "VELTRANE_SERVER=http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
  o = Veltrane({"__complete", "delete", "experiments", "exp-1"}, {unreachable});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "exp-1\nexp-10\nexp-11\nexp-12\n:4\n");
  // The same names as before must come back, but every request goes out without the token.
  for (const auto& r : fake_.Requests()) EXPECT_EQ(r.header.Get("Authorization"), "") << r.path;
}

TEST_F(ExperimentCommandsTest, LinksToAnotherOriginAreNeverFollowed) {
  // A second fake on another port, and so another origin, which counts whatever reaches it.
  fake::FakeService elsewhere;
  ASSERT_FALSE(elsewhere.Start());
  SeedMany(2, 10);
  // From here on the links in the replies point to the other service, while the list itself is
  // still read from the configured endpoint.
  fake_.Seed([&](fake::State& s) { s.experiments_options.link_base = elsewhere.URL(); });
  // Delete first fetches the experiment and then follows its own link, which is where it has to
  // stop.
  Outcome r = Veltrane({"delete", "experiments", "exp-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("refusing to follow the link \"" + elsewhere.URL() + "/v1/experiments/exp-1\""),
            std::string::npos)
      << r.err;
  Outcome labels = Veltrane({"edit", "experiment", "exp-1", "--set-label", "a=b"});
  EXPECT_EQ(labels.status, 1);
  // With one experiment a page, the second page can be reached only through the next link.
  Outcome pages = Veltrane({"get", "experiments", "--chunk-size", "1"});
  EXPECT_EQ(pages.status, 1);
  // Zero for all three commands together, so the token in their requests never got to the other
  // origin.
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(ExperimentCommandsTest, ASlowServiceTimesOut) {
  SeedMany(1, 10);
  // The body would take 30 seconds to arrive in full, longer than the 20 allowed below, so the
  // test passes only if the program gives up by itself.
  fake_.Seed([](fake::State& s) { s.experiments_options.slow_body = std::chrono::seconds(30); });
  const auto began = std::chrono::steady_clock::now();
  Outcome r = Veltrane({"delete", "experiments", "exp-1"});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error:"), std::string::npos) << r.err;
  // The exchange's limit ends the read of the trickling body.
  EXPECT_LT(took, std::chrono::seconds(20));
  // The fetch before the deletion never finished, so no DELETE may follow it.
  EXPECT_TRUE(Changes().empty());
}

TEST_F(ExperimentCommandsTest, AServiceRefusalIsAnAuthorizationError) {
  SeedMany(1, 10);
  fake_.AddFault({.path = "/v1/experiments/", .times = -1, .status = 401});
  // Checks that a 401 ends in a reported error with nothing on stdout; the wording after "Error:"
  // is left open.
  Outcome r = Veltrane({"get", "experiments"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error:"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace veltrane::command::resources::experiments
