// apply end to end: the built program against the fake service.
#include <gtest/gtest.h>

#include "pkg/command/posted_messages_test_util.h"
#include "pkg/command/resources/workloads/program_test_util.h"

namespace veltrane::command {
namespace {

namespace fake = tests::fakes::service;
using resources::workloads::testing::Outcome;

// The seed differs in cluster, kind and state so that each filter leaves its own set. In c1,
// Generated or Applied gives web's 1700000001 and api's 1700000002, while Ready gives only api's
// 1700000003. The one in c2, for db, shows what a cluster filter or an early stop leaves out.
class ApplyTest : public resources::workloads::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fake_.Seed([](fake::State& s) {
      fake::Value web = fake::MakeWorkload("c1", "deployments", "shop", "web");
      fake::Value api = fake::MakeWorkload("c1", "deployments", "shop", "api");
      fake::Value db = fake::MakeWorkload("c2", "statefulsets", "data", "db");
      for (const auto& w : {web, api, db}) s.AddWorkload(w);
      s.AddRecommendation(fake::MakeRecommendation(web, "1700000001", "Generated"));
      s.AddRecommendation(fake::MakeRecommendation(api, "1700000002", "Applied"));
      s.AddRecommendation(fake::MakeRecommendation(api, "1700000003", "Ready"));
      s.AddRecommendation(fake::MakeRecommendation(db, "1700000004", "Generated"));
    });
  }

  // The expected lists name api before web although the program's output has web first, so compare
  // these as what the service stored, not as the order of sending.
  std::vector<std::string> Posted() { return PostedMessages(fake_); }
};

// Naming a recommendation id does not count as a filter: with no workload filter the run is
// refused, and before any change reaches the service.
TEST_F(ApplyTest, RefusesAnUnfilteredRun) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"apply"}, {"apply", "--recommendation", "1700000001"}}) {
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("refusing to apply all recommendations"), std::string::npos) << o.err;
    EXPECT_TRUE(Changes().empty());
  }
}

TEST_F(ApplyTest, ReasonsMessagesAndDefaultStates) {
  // Without --state the flags choose the states: Generated and Applied for an ordinary run, Ready
  // when an outcome is recorded. With both outcome flags given, --success wins. The last case
  // gives its own state and an id that no recommendation has, which posts nothing and still exits
  // with 0.
  struct Case {
    std::vector<std::string> flags;
    std::string states;  // the state query sent
    std::vector<std::string> posted;
  } cases[] = {
      {{},
       "state=Generated&state=Applied",
       {R"(c1/shop/deployments/api/1700000002: {"messages":[{"reason":"ApplyNowSafe"}]})",
        R"(c1/shop/deployments/web/1700000001: {"messages":[{"reason":"ApplyNowSafe"}]})"}},
      {{"--force"},
       "state=Generated&state=Applied",
       {R"(c1/shop/deployments/api/1700000002: {"messages":[{"reason":"ApplyNow"}]})",
        R"(c1/shop/deployments/web/1700000001: {"messages":[{"reason":"ApplyNow"}]})"}},
      {{"--success", "done by CI"},
       "state=Ready",
       {R"(c1/shop/deployments/api/1700000003: {"messages":[{"message":"done by CI","reason":"ApplierSuccess"}]})"}},
      {{"--success", "ok", "--failure", "bad"},
       "state=Ready",
       {R"(c1/shop/deployments/api/1700000003: {"messages":[{"message":"ok","reason":"ApplierSuccess"}]})"}},
      {{"--failure", "bad"},
       "state=Ready",
       {R"(c1/shop/deployments/api/1700000003: {"messages":[{"message":"bad","reason":"ApplierFailure"}]})"}},
      {{"--state", "Ready", "--recommendation", "1700000009"}, "state=Ready", {}},
  };
  for (const Case& c : cases) {
    // Messages stay in the fake between runs, so without this a case would also see those of the
    // case before it.
    fake_.Seed([](fake::State& s) { s.recommendation_messages.clear(); });
    // The requests are dropped too, so that lists[0] below belongs to this case's run.
    fake_.ForgetRequests();
    std::vector<std::string> args{"apply", "--cluster", "c1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Posted(), c.posted) << c.flags.size();
    std::vector<std::string> lists = Sent("GET");
    ASSERT_FALSE(lists.empty());
    EXPECT_NE(lists[0].find(c.states), std::string::npos) << lists[0];
  }
  // The output is checked apart from the table, with no flags beyond the cluster: web and then
  // api, one line each.
  Outcome o = Veltrane({"apply", "--cluster", "c1"});
  EXPECT_EQ(o.out,
            "recommendation \"c1/shop/deployments/web/1700000001\" applied.\n"
            "recommendation \"c1/shop/deployments/api/1700000002\" applied.\n");
}

TEST_F(ApplyTest, RefusalsOfTheService) {
  // A preliminary recommendation is reported and skipped, another 400 passes
  // silently; both runs go on.
  fake_.AddFault({.method = "POST",
                  .path = "/v3/workloads/c1/shop/deployments/web/recommendations/1700000001",
                  .status = 400,
                  .message = "Preliminary recommendation cannot be applied"});
  fake_.AddFault({.method = "POST",
                  .path = "/v3/workloads/c1/shop/deployments/api/recommendations/1700000002",
                  .status = 400,
                  .message = "recommendation is stale"});
  // One --resource is filter enough to pass the refusal of unfiltered runs, and it leaves out db,
  // a statefulset.
  Outcome o = Veltrane({"apply", "--state", "Generated", "--state", "Applied", "--resource", "deployments"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "preliminary recommendation \"c1/shop/deployments/web/1700000001\" skipped.\n");

  // Any other refusal ends the run after the lines of those handled before.
  fake_.AddFault({.method = "POST",
                  .path = "/v3/workloads/c1/shop/deployments/api/recommendations/1700000002",
                  .status = 500,
                  .message = "storage down"});
  // The selector matches workloads that lack the label, here all three. Web's fault was used up by
  // the first run, so web is applied now, and api then meets the 500.
  o = Veltrane({"apply", "--selector", "!missing"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "recommendation \"c1/shop/deployments/web/1700000001\" applied.\n");
  EXPECT_NE(o.err.find("storage down"), std::string::npos) << o.err;
  // The db recommendation would come after api's, so the absence of a post to c2 shows that the
  // run stopped at the failure.
  EXPECT_EQ(Count("POST", "/v3/workloads/c2/"), 0u);
}

}  // namespace
}  // namespace veltrane::command
