/*
 * Runs the public client against a fake service in the same process and checks both sides of each
 * call: the request that arrived and the result that came back. A fixture starts and seeds a fresh
 * service for each test, builds the client on its URL and reads back the recorded requests. The
 * largest test is a table that must name each id of the endpoint table, so an endpoint without a
 * case fails it. The others cover decoded results, refusals before sending, service errors, broken
 * or late answers and the choice of base address.
 */
#include "veltrane-sdk/pkg/api/veltrane.h"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "tests/fakes/service/service.h"
#include "veltrane-sdk/pkg/api/endpoints.h"

namespace veltrane_sdk::api {
namespace {

namespace core = platform::core;
namespace fake = tests::fakes::service;
using platform::value::Value;

// Gives each test its own service and client, so changes made by one test do not reach the next.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start returns an error that tests true on failure, hence the ASSERT_FALSE. Without a running
    // service there is no URL to build the client on.
    ASSERT_FALSE(service_.Start());
    ambrell::hjson::Client json;
    json.base = *platform::url::Parse(service_.URL());
    api_ = NewWithServer(std::make_shared<JSONTransport>(json), "");
    service_.Seed([](fake::State& s) {
      s.AddCluster(fake::MakeCluster("c1", {{"env", "prod"}}));
      // Kept in a variable because the recommendation below is made from it, which ties it to the
      // workload that Rec() and Web() name.
      Value web = fake::MakeWorkload("c1", "deployments", "", "web");
      s.AddWorkload(web);
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns1", "api"));
      s.AddRecommendation(fake::MakeRecommendation(web, "1679057279"));
      s.configuration = Value::MakeMap({{"costCPUCorePerHour", Value::Float(0.5)}});
      // Two of the three start with "pr", so a completion request for that prefix has something to
      // leave out.
      s.completions = {"prod", "preview", "staging"};
      // The configs and patches are stored under bare ids, the same "cid" and "wid" that the
      // management cases below ask for.
      s.cluster_configs["cid"] = Value::MakeMap();
      s.workload_configs["wid"] = Value::MakeMap();
      s.workload_patches["wid"] = Value::MakeMap();
    });
  }

  // Copies the recorded requests into the fixture so that the returned reference stays valid after
  // the call, but only until the next call of Last(). At least one request must have arrived.
  const platform::http::ServerRequest& Last() {
    requests_ = service_.Requests();
    return requests_.back();
  }

  // Names the seeded recommendation. The namespace is left unset, which the request paths show as
  // "-".
  static RecommendationName Rec() {
    RecommendationName n;
    n.cluster_name = "c1";
    n.workload_resource = "deployments";
    n.workload_name = "web";
    n.recommendation_name = "1679057279";
    return n;
  }
  static WorkloadName Web() {
    return {.cluster_name = "c1", .workload_resource = "deployments", .workload_name = "web"};
  }

  fake::FakeService service_;
  std::unique_ptr<Veltrane> api_;
  std::vector<platform::http::ServerRequest> requests_;
};

// Dereferences the parse result without a check, so it is fit only for literals known to be valid
// JSON.
Value Json(std::string_view text) { return *platform::json::Parse(text); }

// Every operation id of the endpoint table, as the service receives it.
TEST_F(ClientTest, EveryOperationSendsItsMethodPathQueryHeadersAndBody) {
  const core::Context ctx;
  // Path of the seeded workload, with "-" standing where the namespace would be. The
  // recommendation paths are built on it.
  const std::string W = "/v3/workloads/c1/-/deployments/web";
  // One call together with the request it must produce. call wraps the client method and reduces
  // its result to a status, so operations with different return types fit one table.
  struct Case {
    std::string id;
    std::function<core::Status()> call;
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // "" means absent
    std::string body;                            // exact JSON text, "" for none
  };
  // Turns any result into a status: an empty one on success, otherwise its error. Operations that
  // already return a Status are called without it.
  auto status = [](auto result) { return result ? core::Status() : result.error(); };
  Value merge = Json(R"({"labels":{"a":"b"}})");
  // The cases run in this order against one service, so later ones see what earlier ones did.
  // CreateCluster adds c2, for example, and DeleteCluster then removes it.
  std::vector<Case> cases = {
      {"ApplyWorkloadConfig",
       [&] { return status(api_->ApplyWorkloadConfig(ctx, {"wid"}, management::model::ApplyPatch(merge))); },
       "PATCH",
       "/management/workloads/wid/config",
       {{"Content-Type", "application/json"}},
       R"({"labels":{"a":"b"}})"},
      {"BulkUpdateWorkloads",
       [&] { return status(api_->BulkUpdateWorkloads(ctx, {.limit = 10, .cluster_name = "c1"}, "strategic", merge)); },
       "PATCH",
       "/v3/workloads?cluster=c1&limit=10",
       {{"Content-Type", "application/strategic-merge-patch+json"}},
       R"({"labels":{"a":"b"}})"},
      {"CreateCluster",
       [&] {
         return status(api_->CreateCluster(ctx, {.name = "c2", .labels = {{"x", "y"}}}));
       },
       "POST",
       "/v3/clusters",
       {},
       R"({"name":"c2","labels":{"x":"y"}})"},
      {"CreateRecommendation",
       [&] { return status(api_->CreateRecommendation(ctx, Web(), {})); },
       "POST",
       W + "/recommendations",
       {},
       "{}"},
      {"DeleteCluster", [&] { return api_->DeleteCluster(ctx, "c2"); }, "DELETE", "/v3/clusters/c2", {}, ""},
      {"DeleteWorkload",
       [&] {
         // Deletes the workload in ns1, not web, because later cases still read and patch web. It
         // also shows a real namespace in the path.
         return api_->DeleteWorkload(ctx, {.cluster_name = "c1",
                                           .workload_resource = "deployments",
                                           .workload_namespace = "ns1",
                                           .workload_name = "api"});
       },
       "DELETE",
       "/v3/workloads/c1/ns1/deployments/api",
       {},
       ""},
      {"GetCluster",
       [&] { return status(api_->GetCluster(ctx, "c1")); },
       "GET",
       "/v3/clusters/c1",
       {{"Accept", "application/json"}},
       ""},
      {"GetClusterAPIResources",
       [&] { return status(api_->GetClusterAPIResources(ctx, "c1")); },
       "GET",
       "/v3/clusters/c1/api-resources",
       {},
       ""},
      {"GetClusterConfig",
       [&] { return status(api_->GetClusterConfig(ctx, {"cid"})); },
       "GET",
       "/management/clusters/cid/config",
       {},
       ""},
      {"GetCompletions",
       [&] { return status(api_->GetCompletions(ctx, {.parameter_name = "clusterName", .to_complete = "pr"})); },
       "GET",
       "/v3/_completions?p=clusterName&q=pr",
       {},
       ""},
      {"GetConfiguration", [&] { return status(api_->GetConfiguration(ctx)); }, "GET", "/v3/config", {}, ""},
      {"GetRecommendation",
       [&] { return status(api_->GetRecommendation(ctx, Rec())); },
       "GET",
       W + "/recommendations/1679057279",
       {},
       ""},
      {"GetRecommendationOverview",
       [&] { return status(api_->GetRecommendationOverview(ctx, {.state = {"Ready"}, .cluster_name = "c1"})); },
       "GET",
       "/v3/recommendation-overview?cluster=c1&state=Ready",
       {},
       ""},
      {"GetRecommendationPatches",
       [&] {
         // A list becomes one query parameter per value, in the given order, not a joined string.
         return status(api_->GetRecommendationPatches(ctx, Rec(), {.option = {"a", "b"}}));
       },
       "GET",
       W + "/recommendations/1679057279/patches?option=a&option=b",
       {},
       ""},
      {"GetWorkload", [&] { return status(api_->GetWorkload(ctx, Web())); }, "GET", W, {}, ""},
      {"GetWorkloadConfig",
       [&] { return status(api_->GetWorkloadConfig(ctx, {"wid"})); },
       "GET",
       "/management/workloads/wid/config",
       {},
       ""},
      {"GetWorkloadPatches",
       [&] { return status(api_->GetWorkloadPatches(ctx, {"wid"}, {})); },
       "GET",
       "/management/workloads/wid/patches?node-affinity-preview=false",
       {},
       ""},
      {"ListClusters",
       [&] {
         // The equals sign inside the selector has to arrive as %3D, so that it is not mistaken
         // for the one between key and value.
         return status(api_->ListClusters(ctx, {.label_selector = "env=prod", .state = {"Created", "Inactive"}}));
       },
       "GET",
       "/v3/clusters?labelSelector=env%3Dprod&state=Created&state=Inactive",
       {},
       ""},
      {"ListRecommendations",
       [&] { return status(api_->ListRecommendations(ctx, Web(), {.limit = 5})); },
       "GET",
       W + "/recommendations?limit=5",
       {},
       ""},
      {"ListRecommendationsSince",
       [&] {
         RecommendationSinceQuery q;
         // 1679057000 is 45800 seconds into 17 March 2023 UTC, which is 12:43:20. The colons of
         // that time are escaped as %3A in the target.
         q.since = core::Time::Unix(1679057000);
         return status(api_->ListRecommendationsSince(ctx, q));
       },
       "GET",
       "/v3/recommendations?since=2023-03-17T12%3A43%3A20Z",
       {},
       ""},
      {"ListWorkloadOverview",
       [&] { return status(api_->ListWorkloadOverview(ctx, {.status_reason = {"Ready"}})); },
       "GET",
       "/v3/workload-impact?reason=Ready",
       {},
       ""},
      {"ListWorkloads", [&] { return status(api_->ListWorkloads(ctx, {})); }, "GET", "/v3/workloads", {}, ""},
      {"PostRecommendationMessages",
       [&] { return api_->PostRecommendationMessages(ctx, Rec(), {}); },
       "POST",
       W + "/recommendations/1679057279",
       {},
       "{}"},
      {"StoreCluster",
       [&] {
         model::Cluster c;
         // Differs from the name argument on purpose of the check: the target must read c3, which
         // shows that the path comes from the argument.
         c.name = "ignored";
         return status(api_->StoreCluster(ctx, "c3", true, c));
       },
       "PUT",
       "/v3/clusters/c3",
       {{"If-None-Match", "*"}},
       ""},
      {"StoreConfiguration",
       [&] { return status(api_->StoreConfiguration(ctx, {.cost_cpu_core_per_hour = 2})); },
       "PUT",
       "/v3/config",
       {},
       R"({"costCPUCorePerHour":2})"},
      {"StoreRecommendation",
       [&] { return status(api_->StoreRecommendation(ctx, Rec(), {})); },
       "PUT",
       W + "/recommendations/1679057279",
       {{"If-None-Match", ""}},
       ""},
      {"StoreWorkload",
       [&] { return status(api_->StoreWorkload(ctx, Web(), false, {})); },
       "PUT",
       W,
       {{"If-None-Match", ""}},
       ""},
      {"SynchronizeWorkload",
       [&] {
         // Only three fields are set, and the expected body has exactly those three, so unset
         // fields must be left out of the JSON.
         model::WorkloadForm form;
         form.cluster_name = "c1";
         form.resource = "statefulsets";
         form.name = "db";
         return api_->SynchronizeWorkload(ctx, form);
       },
       "POST",
       "/v3/workloads",
       {},
       R"({"cluster":"c1","resource":"statefulsets","name":"db"})"},
      {"UpdateCluster",
       [&] { return status(api_->UpdateCluster(ctx, "c1", "merge", merge)); },
       "PATCH",
       "/v3/clusters/c1",
       {{"Content-Type", "application/json"}},
       R"({"labels":{"a":"b"}})"},
      {"UpdateClusterPreferredResources",
       [&] {
         model::ClusterPreferredResource r;
         r.group_version = "apps/v1";
         return api_->UpdateClusterPreferredResources(ctx, "c1", {r});
       },
       "POST",
       "/v3/clusters/c1/api-resources",
       {},
       ""},
      {"UpdateConfiguration",
       [&] { return status(api_->UpdateConfiguration(ctx, "json", Json(R"([{"op":"add","path":"/x","value":1}])"))); },
       "PATCH",
       "/v3/config",
       {{"Content-Type", "application/json-patch+json"}},
       R"([{"op":"add","path":"/x","value":1}])"},
      {"UpdateRecommendation",
       [&] { return status(api_->UpdateRecommendation(ctx, Rec(), "", merge)); },
       "PATCH",
       W + "/recommendations/1679057279",
       {{"Content-Type", "application/json"}},
       R"({"labels":{"a":"b"}})"},
      {"UpdateWorkload",
       [&] { return status(api_->UpdateWorkload(ctx, Web(), "strategic", merge)); },
       "PATCH",
       W,
       {{"Content-Type", "application/strategic-merge-patch+json"}},
       R"({"labels":{"a":"b"}})"},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) {
    // Compared with the count after the call, so a case fails if its operation sends nothing,
    // sends twice or retries.
    size_t before = service_.RequestCount();
    core::Status err = c.call();
    // Stops the whole test, since later cases may depend on what this one was to change in the
    // service.
    ASSERT_FALSE(err) << c.id << ": " << err.Message();
    ASSERT_EQ(service_.RequestCount(), before + 1) << c.id;
    const auto& req = Last();
    EXPECT_EQ(req.method, c.method) << c.id;
    // Checks the endpoint table as well, so that the table and the literal in the case cannot
    // drift apart.
    EXPECT_EQ(req.method, FindEndpoint(c.id)->method) << c.id;
    EXPECT_EQ(req.target, c.target) << c.id;
    // Looks only at the headers a case lists. Others may be present without failing it.
    for (const auto& [name, want] : c.headers) EXPECT_EQ(req.header.Get(name), want) << c.id << " " << name;
    // A case without body text skips the comparison altogether. StoreCluster, for one, does not
    // check the document it sends.
    if (!c.body.empty()) {
      // Works on a copy because the request is const. Trailing newlines are stripped so that the
      // expected text can be written without them.
      std::string body = req.body;
      while (!body.empty() && body.back() == '\n') body.pop_back();
      EXPECT_EQ(body, c.body) << c.id;
    }
    covered.insert(c.id);
  }
  // Closes the loop from the other side: an id in the endpoint table that no case covered is
  // reported by name.
  for (const Endpoint& e : Endpoints()) EXPECT_TRUE(covered.contains(std::string(e.id))) << e.id;
}

TEST_F(ClientTest, ResultViewsHoldTheDecodedAnswer) {
  const core::Context ctx;
  auto created = api_->CreateRecommendation(ctx, Web(), {});
  ASSERT_TRUE(created) << created.error().Message();
  // The caller gave no name for the new recommendation, so its last path segment, 1700000000,
  // comes from the service and reaches the caller through Ref().
  EXPECT_EQ((*created)->Ref(), "/v3/workloads/c1/-/deployments/web/recommendations/1700000000");
  EXPECT_EQ((*created)->Recommendation().workload.name, "web");

  auto cluster = api_->GetCluster(ctx, "c1");
  ASSERT_TRUE(cluster);
  EXPECT_EQ((*cluster)->Cluster().labels.at("env"), "prod");
  EXPECT_EQ((*cluster)->Ref(), "");

  auto completions = api_->GetCompletions(ctx, {.parameter_name = "clusterName", .to_complete = "pr"});
  ASSERT_TRUE(completions);
  // Of the seeded prod, preview and staging, only the two that start with "pr" come back, in the
  // seeded order.
  EXPECT_EQ(*completions, (std::vector<std::string>{"prod", "preview"}));

  auto config = api_->GetConfiguration(ctx);
  ASSERT_TRUE(config);
  // 0.5 can be held exactly in binary floating point, so comparing with plain equality works here.
  EXPECT_EQ((*config)->Configuration().cost_cpu_core_per_hour, 0.5);
}

TEST_F(ClientTest, RequestsAreRefusedBeforeSendingWhenAPathCannotBeBuilt) {
  const core::Context ctx;
  auto missing = api_->GetWorkload(ctx, {.workload_resource = "deployments"});
  ASSERT_FALSE(missing);
  // Both missing parts are reported in one message. The namespace is missing too but is not
  // listed, since a workload may have none.
  EXPECT_EQ(missing.error().Message(), "path parameter(s) missing: clusterName,workloadName");
  // ".." would resolve DELETE /v3/clusters/.. into DELETE /v3/.
  core::Status dots = api_->DeleteCluster(ctx, "..");
  // A Status tests true when it holds an error, the reverse of a Result, so this asserts that the
  // call failed.
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots.Message(), "invalid value \"..\" for path parameter clusterName");
  EXPECT_TRUE(api_->GetClusterConfig(ctx, {""}).error());
  // Must come before the next call, which does send. After three refused operations the service
  // has still seen no request.
  EXPECT_EQ(service_.RequestCount(), 0u);
  // Any other text is one escaped segment.
  EXPECT_TRUE(api_->GetCluster(ctx, "a/../b").error());
  // The slashes arrive as %2F, so the text stays a single segment and cannot climb the path. The
  // call still fails, but this time the request was sent.
  EXPECT_EQ(Last().target, "/v3/clusters/a%2F..%2Fb");
}

TEST_F(ClientTest, ServiceErrorsCarryTheirStatus) {
  // The cluster and resource exist and only the workload name does not, so the 404 concerns the
  // workload, as its message confirms.
  auto gone =
      api_->GetWorkload({}, {.cluster_name = "c1", .workload_resource = "deployments", .workload_name = "nope"});
  ASSERT_FALSE(gone);
  EXPECT_EQ(core::StatusCode(gone.error()), 404);
  EXPECT_EQ(gone.error().Message(), "workload not found");
  // A create-only store of an existing cluster is refused by the service.
  auto exists = api_->StoreCluster({}, "c1", true, {});
  ASSERT_FALSE(exists);
  EXPECT_EQ(core::StatusCode(exists.error()), 412);
}

TEST_F(ClientTest, CutAndSlowAnswersFail) {
  // The answer breaks off partway, and the client must report that as an error instead of
  // returning a partial list.
  service_.AddFault({.path = "/v3/workloads", .truncate = true});
  auto cut = api_->ListWorkloads({}, {});
  ASSERT_FALSE(cut);

  // The delay is twenty times the 100 ms the context below allows, so the deadline passes well
  // before the answer is due.
  service_.AddFault({.path = "/v3/config", .delay = std::chrono::milliseconds(2000)});
  auto [ctx, cancel] = core::WithTimeout(core::Background(), std::chrono::milliseconds(100));
  auto slow = api_->GetConfiguration(ctx);
  // Called only after the request has returned, so the failure comes from the deadline and not
  // from this cancellation.
  cancel();
  ASSERT_FALSE(slow);
  // Any failure would satisfy the assertion above. This one requires that the error can be
  // recognised as a timeout.
  EXPECT_TRUE(core::IsTimeout(slow.error())) << slow.error().Message();
}

TEST_F(ClientTest, BaseAddressComesFromTheEnvironmentName) {
  ambrell::hjson::Client json;
  // The transport already points at the same host, so only the added prefix can show that the
  // server argument was used.
  json.base = *platform::url::Parse(service_.URL());
  auto transport = std::make_shared<JSONTransport>(json);
  // A full base URL is used verbatim.
  auto api = NewWithServer(transport, service_.URL() + "/prefix");
  (void)api->GetCluster({}, "c1");
  // The result of the call is dropped, since only the target matters: the prefix has to stand in
  // front of the usual path.
  EXPECT_EQ(Last().target, "/prefix/v3/clusters/c1");
}

}  // namespace
}  // namespace veltrane_sdk::api
