#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/http/testkit/fake_server.h"
#include "platform/testutil/env.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {
namespace {

namespace core = platform::core;

TEST(SplitTrialName, NumbersAfterSlashOrDash) {
  struct Case {
    std::string name, experiment;
    int64_t number;
  } cases[] = {
      {"my-exp", "my-exp", -1}, {"my-exp-3", "my-exp", 3}, {"load-2023", "load", 2023}, {"exp/", "exp", -1},
      {"exp/abc", "exp", -1},   {"exp/-2", "exp", -2},     {"exp/+4", "exp", 4},        {"a/b/5", "a/b", 5},
  };
  for (const Case& c : cases) {
    auto [experiment, number] = SplitTrialName(c.name);
    EXPECT_EQ(experiment, c.experiment) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

// Experiments with trials, in memory, counting the fetches.
class MemoryAPI final : public API {
 public:
  std::map<std::string, std::vector<int64_t>> trials;  // experiment -> numbers, in list order
  mutable std::vector<std::string> calls;

  core::Result<TrialList> GetAllTrials(const core::Context&, std::string_view url,
                                       const TrialListQuery& query) const override {
    calls.push_back("trials " + std::string(url) + (query.Empty() ? "" : "?" + query.values->Encode()));
    TrialList list;
    for (int64_t n : trials.at(std::string(url))) list.trials.push_back(TrialItem{.number = n});
    return list;
  }
  core::Result<Experiment> GetExperiment(const core::Context&, std::string_view) const override {
    return core::Fail("unused");
  }
  core::Result<Experiment> GetExperimentByName(const core::Context&, const ExperimentName& name) const override {
    calls.push_back("experiment " + name);
    if (!trials.contains(name)) {
      auto e = std::make_shared<Error>();
      e->type = std::string(kErrExperimentNotFound);
      e->message = "experiment \"" + name + "\" not found";
      return core::Fail(core::Error(std::move(e)));
    }
    Experiment e;
    e.name = name;
    // An experiment named "none" has no trials link.
    if (name != "none") e.metadata.header.Add("Link", "<" + name + ">; rel=\"" + RelationTrials() + "\"");
    return e;
  }
};

struct Walk {
  std::vector<std::string> visited;
  core::Status status;
};

Walk WalkNames(const std::shared_ptr<MemoryAPI>& api, std::vector<std::string> names, bool ignore = false,
               int64_t batch = 0) {
  Walk w;
  Lister lister{api, batch};
  TrialListQuery q;
  q.SetStatus({"completed"});
  w.status = lister.ForEachNamedTrial(core::Background(), names, q, ignore, [&w](TrialItem& t) {
    w.visited.push_back(t.experiment->name + "/" + std::to_string(t.number));
    return core::Status();
  });
  return w;
}

TEST(ForEachNamedTrial, VisitsNamedTrialsFetchingEachExperimentOnce) {
  auto api = std::make_shared<MemoryAPI>();
  api->trials = {{"a", {1, 3, 2}}, {"b", {2}}, {"none", {}}};

  Walk numbered = WalkNames(api, {"a/1", "a/2"}, false, 50);
  ASSERT_FALSE(numbered.status) << numbered.status.Message();
  EXPECT_EQ(numbered.visited, (std::vector<std::string>{"a/1", "a/2"}));
  EXPECT_EQ(api->calls, (std::vector<std::string>{"experiment a", "trials a?limit=50&status=completed"}));

  api->calls.clear();
  Walk bare = WalkNames(api, {"a", "b/2"});
  ASSERT_FALSE(bare.status);
  // Highest number first, and the walk ends with the bare name.
  EXPECT_EQ(bare.visited, (std::vector<std::string>{"a/3", "a/2", "a/1"}));
  EXPECT_EQ(api->calls, (std::vector<std::string>{"experiment a", "trials a?status=completed"}));

  Walk missing = WalkNames(api, {"a/9"});
  EXPECT_EQ(missing.status.Message(), R"(trial not found: "a/9")");
  EXPECT_TRUE(IsErrorType(missing.status, kErrTrialNotFound));
  EXPECT_FALSE(WalkNames(api, {"a/9", "b/2"}, true).status);
  EXPECT_EQ(WalkNames(api, {"a/9", "b/2"}, true).visited, (std::vector<std::string>{"b/2"}));

  // A missing experiment fails even when missing trials are ignored.
  EXPECT_TRUE(IsErrorType(WalkNames(api, {"gone/1"}, true).status, kErrExperimentNotFound));
  Walk none = WalkNames(api, {"none"});
  EXPECT_FALSE(none.status);
  EXPECT_TRUE(none.visited.empty());
}

TEST(HTTPAPI, EndpointAndExperimentNotFound) {
  platform::http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  platform::http::Header h;
  h.Add("Link", "<https://elsewhere/v1/experiments/tune/>; rel=self");
  h.Add("Link", "</v1/experiments/tune/trials>; rel=\"https://veltrane.example/rel/trials\"");
  fake.On("GET", "/v1/experiments/tune", {.status = 200, .header = h, .body = R"({"displayName":"Tune"})"});
  fake.On(
      "GET", "/v1/experiments/tune/trials",
      {.status = 200,
       .body = R"({"trials":[{"number":4,"status":"completed","assignments":[{"parameterName":"cpu","value":1500}],)"
               R"("_metadata":{"Link":["</t/4>; rel=self"]}}]})"});
  auto client = NewClient("http://unused.invalid/base");
  ASSERT_TRUE(client);
  std::string endpoint = fake.URL() + "/v1/experiments///";
  auto api = NewAPI(*client, endpoint);

  auto e = api->GetExperimentByName(core::Background(), "tune");
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->name, "tune");
  EXPECT_EQ(e->display_name, "Tune");
  auto list = api->GetAllTrials(core::Background(), e->metadata.Link(RelationTrials()), TrialListQuery{});
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->trials.size(), 1u);
  EXPECT_EQ(list->trials[0].assignments[0].value.ToString(), "1500");
  EXPECT_EQ(list->trials[0].metadata.Link("self"), "/t/4");

  auto missing = api->GetExperimentByName(core::Background(), "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), R"(experiment "gone" not found)");
  EXPECT_TRUE(IsErrorType(missing.error(), kErrExperimentNotFound));
}

}  // namespace
}  // namespace benchvale_sdk::api::experiments::v1alpha1
