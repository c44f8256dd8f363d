// Completion of the filter flags through the built program's __complete.
#include "pkg/command/resources/workloads/completion.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"

namespace veltrane::command::resources::workloads {
namespace {

using testing::Outcome;
namespace fake = tests::fakes::service;

// Two of the seeded names start with "w" and one with "a", so the typed text visibly decides which
// are offered.
class CompletionTest : public testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    fake_.Seed([](fake::State& s) { s.completions = {"web", "worker", "api"}; });
  }
};

TEST_F(CompletionTest, FlagsAskTheServiceNarrowedByTheOtherFilters) {
  struct Case {
    std::vector<std::string> args;  // after __complete
    std::string out;
    std::string sent;  // the completion request
  };
  // The typed text is sent as q, and empty values are left out of the query. In the label case the
  // finished namespace x is the filter while the second one, a, is the text being completed. The
  // state and impact values need no request, and their directive is 0.
  const std::vector<Case> cases = {
      {{"get", "workloads", "--cluster", "c1", "--namespace", "ns", "--name", "w"},
       "web\nworker\n:4\n",
       "GET /v3/_completions?cluster=c1&namespace=ns&p=workloadName&q=w"},
      {{"delete", "workloads", "--resource", ""}, "web\nworker\napi\n:4\n", "GET /v3/_completions?p=workloadResource"},
      // A flag given before narrows its own completion too.
      {{"label", "workloads", "--name", "web", "--namespace", "x", "--namespace", "a"},
       "api\n:4\n",
       "GET /v3/_completions?name=web&namespace=x&p=workloadNamespace&q=a"},
      // Cluster names are not narrowed by the workload filters.
      {{"annotate", "workloads", "--namespace", "ns", "--cluster", "w"},
       "web\nworker\n:4\n",
       "GET /v3/_completions?p=clusterName&q=w"},
      {{"get", "workloads", "--state", ""}, "Created\nInactive\nall\n:0\n", ""},
      {{"get", "workloads", "--impact", ""}, "over\nunder\n:0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Drops what the set-up and the case before sent, so that Sent holds the requests of this case
    // alone.
    fake_.ForgetRequests();
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
    std::vector<std::string> sent = Sent();
    // An empty expectation means that the candidates must come without any request; otherwise
    // exactly one request is allowed.
    if (c.sent.empty()) {
      EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
    } else {
      EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    }
  }
}

TEST_F(CompletionTest, FailuresOfferNothing) {
  // The refused request must look like a completion without candidates: status 0, the directive
  // alone on the output and no word of the 401 in the error text.
  fake_.AddFault({.path = "/v3/_completions", .times = -1, .status = 401});
  Outcome refused = Veltrane({"__complete", "get", "workloads", "--name", "w"});
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, ":4\n");
  EXPECT_EQ(refused.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");

  // No service is expected on port 1 of the loopback address, so the connection itself fails here,
  // before there is any HTTP status.
  Outcome unreachable =
      Veltrane({"__complete", "get", "workloads", "--cluster", ""}, {"VELTRANE_API_ENDPOINT=http://127.0.0.1:1"});
  EXPECT_EQ(unreachable.status, 0);
  EXPECT_EQ(unreachable.out, ":4\n");
  EXPECT_EQ(unreachable.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");

  // Nor does a server whose client document cannot be fetched.
  const std::string server = "VELTRANE_SERVER=http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
  // Covers both completion commands, with and without descriptions, and both a cluster name and a
  // workload name.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"__complete", "get", "workloads", "--cluster", ""},
                                             {"__completeNoDesc", "get", "workloads", "--name", ""}}) {
    // Both the server and the API endpoint point at ports where no service was started. The error
    // text serves only as the failure message and is not compared.
    Outcome no_documents = Veltrane(args, {server, "VELTRANE_API_ENDPOINT=http://127.0.0.1:1"});
    EXPECT_EQ(no_documents.status, 0) << no_documents.err;
    EXPECT_EQ(no_documents.out, ":4\n");
  }
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
