// Scans, the bulk update and the named-cluster walk against the fake
// service.
#include <algorithm>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "tests/fakes/service/service.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane_sdk::api {
namespace {

namespace core = platform::core;
namespace fake = tests::fakes::service;
using platform::value::Value;

// Gives each test its own running fake service and a client whose base is that service's URL. api_
// is declared after service_ and so is destroyed first.
class ScansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service_.Start());
    ambrell::hjson::Client json;
    json.base = *platform::url::Parse(service_.URL());
    api_ = NewWithServer(std::make_shared<JSONTransport>(json), "");
  }
  // SeedWorkloads(5) adds w0 to w4, all deployments in namespace ns of cluster c1.
  void SeedWorkloads(int n) {
    service_.Seed([&](fake::State& s) {
      for (int i = 0; i < n; ++i) s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "w" + std::to_string(i)));
    });
  }
  // Request targets with their query, in the order the service reports them; an empty method lets
  // every request through.
  std::vector<std::string> Targets(std::string_view method = "") {
    std::vector<std::string> out;
    for (const auto& r : service_.Requests()) {
      if (method.empty() || r.method == method) out.push_back(r.target);
    }
    return out;
  }

  fake::FakeService service_;
  std::unique_ptr<Veltrane> api_;
};

// Collects what the callbacks see, from any task.
struct Seen {
  // Guards the containers while callbacks run. SortedHandled reads without it, so call that after
  // the scan has returned.
  std::mutex mu;
  std::vector<std::string> accepted;
  // A set, so a single element proves that every item was given the same total.
  std::set<int32_t> totals;
  std::vector<std::string> handled;

  void Accept(const std::string& name, int32_t total) {
    std::lock_guard lock(mu);
    accepted.push_back(name);
    totals.insert(total);
  }
  void Handle(const std::string& name) {
    std::lock_guard lock(mu);
    handled.push_back(name);
  }
  std::vector<std::string> SortedHandled() {
    // Sorts a copy, as concurrent scans may handle in any order. Names sort as text, where w10
    // comes before w2, so the expected lists follow the numbers only up to ten workloads.
    std::vector<std::string> out = handled;
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ScansTest, PagesAreFollowedAndEveryItemGetsTheFirstTotal) {
  SeedWorkloads(5);
  Seen seen;
  WorkloadIteration it;
  // Five workloads by two make three pages, w0 and w1, w2 and w3, then w4, hence the offsets 2 and
  // 4 below.
  it.chunk_size = 2;
  it.accept = [&](const model::WorkloadItem& item, int32_t total) {
    seen.Accept(item.name, total);
    return core::Status();
  };
  ASSERT_FALSE(api_->ScanWorkloads({}, it));
  EXPECT_EQ(seen.accepted, (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4"}));
  EXPECT_EQ(seen.totals, (std::set<int32_t>{5}));
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/v3/workloads?limit=2", "/v3/workloads?limit=2&offset=2",
                                                 "/v3/workloads?limit=2&offset=4"}));
}

TEST_F(ScansTest, ServiceChoosesThePageSizeWithoutAChunkSize) {
  SeedWorkloads(3);
  service_.SetPaging({.default_limit = 2});
  WorkloadIteration it;
  // A negative chunk size counts as none: no limit is sent and the service's default of 2 splits
  // three workloads over two requests.
  it.chunk_size = -5;
  it.accept = [](const model::WorkloadItem&, int32_t) { return core::Status(); };
  ASSERT_FALSE(api_->ScanWorkloads({}, it));
  EXPECT_EQ(Targets().front(), "/v3/workloads");
  EXPECT_EQ(Targets().size(), 2u);
}

TEST_F(ScansTest, AnExportReplacesPerItemFetchesOnlyWhenNothingIsAccepted) {
  SeedWorkloads(5);
  Seen seen;
  WorkloadIteration it;
  it.chunk_size = 2;
  it.handle = [&](model::Workload& w) {
    seen.Handle(w.name);
    return core::Status();
  };
  ASSERT_FALSE(api_->ScanWorkloads({}, it));
  EXPECT_EQ(seen.handled, (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4"}));
  auto requests = service_.Requests();
  // Pages of 2, 2 and 1 and no request per workload: the streamed pages already carry the full
  // records.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.header.Get("Accept"), "application/x-ndjson") << r.target;

  // With accept set, the pages are listed and every workload fetched
  // unless accept passes it over.
  service_.ForgetRequests();
  it.accept = [](const model::WorkloadItem& item, int32_t) {
    return item.name == "w1" ? ErrDoNotFetch : core::Status();
  };
  ASSERT_FALSE(api_->ScanWorkloads({}, it));
  // Three pages, then one fetch for each workload but w1.
  EXPECT_EQ(Targets("GET").size(), 3u + 4u);
  // The first request after the reset is a listing, which asks for plain JSON again.
  EXPECT_EQ(service_.Requests()[0].header.Get("Accept"), "application/json");
}

TEST_F(ScansTest, SerialExportAndConcurrentScansTolerateMissingItemsAndPages) {
  struct Case {
    std::string name;
    uint8_t concurrency;
    bool accept;  // without accept, the serial scan exports
  };
  for (const Case& c : std::vector<Case>{{"serial", 0, true},
                                         {"export", 0, false},
                                         {"concurrency 1", 1, false},
                                         {"concurrency 2", 2, false},
                                         {"concurrency 3", 3, true}}) {
    // The rows share one fixture, so workloads, recorded requests and faults of the row before are
    // cleared first.
    service_.Seed([](fake::State& s) { s = fake::State(); });
    SeedWorkloads(8);
    service_.ForgetRequests();
    service_.ClearFaults();
    // w2 is deleted between listing and fetching; the third page is gone.
    service_.AddFault({.method = "GET", .path = "/v3/workloads/c1/ns/deployments/w2", .times = -1, .status = 404});
    // Eight workloads by three give the offsets 0, 3 and 6, so this fault takes away w6 and w7.
    // Both faults must outlast the first scan, because the strict scan at the end of the row needs
    // them again.
    service_.AddFault({.method = "GET", .path = "/v3/workloads", .query = "offset=6", .times = -1, .status = 404});
    Seen seen;
    WorkloadIteration it;
    it.chunk_size = 3;
    it.ignore_not_found = true;
    it.concurrency = c.concurrency;
    if (c.accept) it.accept = [](const model::WorkloadItem&, int32_t) { return core::Status(); };
    it.handle = [&](model::Workload& w) {
      seen.Handle(w.name);
      return core::Status();
    };
    core::Status err = api_->ScanWorkloads({}, it);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    // w2 is lost to its own 404, and w6 and w7 go with their page.
    std::vector<std::string> want = {"w0", "w1", "w3", "w4", "w5"};
    // Put at index 2, between w1 and w3, to keep the list sorted.
    if (c.name == "export") want.insert(want.begin() + 2, "w2");  // streamed, never fetched
    EXPECT_EQ(seen.SortedHandled(), want) << c.name;

    // Without tolerance the same 404s end the scan with the error.
    it.ignore_not_found = false;
    core::Status strict = api_->ScanWorkloads({}, it);
    ASSERT_TRUE(strict) << c.name;
    // The export can meet only the missing page, the other rows w2 or the page; either way the
    // status is 404.
    EXPECT_EQ(core::StatusCode(strict), 404) << c.name;
  }
}

TEST_F(ScansTest, AMalformedTotalNeverPassesForAnEmptyList) {
  SeedWorkloads(4);
  struct Case {
    std::string header;
    size_t processed;
  };
  // A header that is no number must count as an unknown total, so "abc" still delivers four items.
  // A plain "0" is believed, and the concurrent scan offers nothing although four workloads exist.
  for (const Case& c : std::vector<Case>{{"abc", 4}, {"", 4}, {"0", 0}}) {
    service_.SetPaging({.total_count = c.header});
    // Atomic because accept may run on several tasks at concurrency 3.
    std::atomic<size_t> processed{0};
    WorkloadIteration it;
    it.chunk_size = 2;
    it.concurrency = 3;
    it.accept = [&](const model::WorkloadItem&, int32_t) {
      ++processed;
      return core::Status();
    };
    ASSERT_FALSE(api_->ScanWorkloads({}, it));
    EXPECT_EQ(processed, c.processed) << "X-Total-Count " << c.header;
  }
}

TEST_F(ScansTest, APageLinkToAnotherServerEndsTheWalkWithAnError) {
  SeedWorkloads(3);
  // Makes the next link of the first page point at another host.
  service_.SetPaging({.link_base = "http://other.example"});
  size_t accepted = 0;
  WorkloadIteration it;
  it.chunk_size = 2;
  it.accept = [&](const model::WorkloadItem&, int32_t) {
    ++accepted;
    return core::Status();
  };
  core::Status err = api_->ScanWorkloads({}, it);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("refusing to follow the next link"), std::string::npos) << err.Message();
  // The first page's two items are delivered before its link is examined, and the single request
  // shows that the link was never followed.
  EXPECT_EQ(accepted, 2u);
  EXPECT_EQ(service_.RequestCount(), 1u);
}

TEST_F(ScansTest, BulkUpdateResendsItsPatchAlongThePages) {
  SeedWorkloads(5);
  std::vector<std::string> accepted;
  WorkloadIteration it;
  it.chunk_size = 2;
  it.cluster_name = "c1";
  // Each entry joins name, total and patched label, as in w0/5/a, which shows that accept sees the
  // items as they are after the update.
  it.accept = [&](const model::WorkloadItem& item, int32_t total) {
    accepted.push_back(item.name + "/" + std::to_string(total) + "/" + item.labels.at("team"));
    return core::Status();
  };
  // Returns an error, so a bulk update that called handle would fail the assertion on its result.
  it.handle = [](model::Workload&) -> core::Status { return core::New("never called"); };
  Value patch = *platform::json::Parse(R"({"labels":{"team":"a"}})");
  // "strategic" is what selects the strategic merge patch content type checked below.
  ASSERT_FALSE(api_->BulkUpdateAllWorkloads({}, it, "strategic", patch));
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "PATCH");
    // Comparing with the first body shows that later pages carry the same patch, not just the
    // link.
    EXPECT_EQ(r.body, requests[0].body);
    EXPECT_EQ(r.header.Get("Content-Type"), "application/strategic-merge-patch+json");
  }
  // The cluster filter and the limit must survive paging; an update that dropped the filter would
  // reach other clusters.
  EXPECT_EQ(requests[2].target, "/v3/workloads?cluster=c1&limit=2&offset=4");
  EXPECT_EQ(accepted, (std::vector<std::string>{"w0/5/a", "w1/5/a", "w2/5/a", "w3/5/a", "w4/5/a"}));
}

TEST_F(ScansTest, NamedClustersAreFetchedInOrderWithoutTolerance) {
  service_.Seed([](fake::State& s) {
    s.AddCluster(fake::MakeCluster("c1", {{"a", "b"}}, "Inactive"));
    s.AddCluster(fake::MakeCluster("c2"));
  });
  std::vector<std::string> accepted, handled;
  ClusterIteration it;
  // The reverse of the seeding order, so the results can only follow this list.
  it.names = {"c2", "c1"};
  // With names given the selector has no effect: no query appears in the targets below.
  it.selector = "ignored=yes";
  it.accept = [&](const model::ClusterItem& item, int32_t total) {
    accepted.push_back(item.reference + " " + item.name + " " + item.state + " " + std::to_string(total));
    return core::Status();
  };
  it.handle = [&](model::Cluster& c) {
    handled.push_back(c.name);
    return core::Status();
  };
  ASSERT_FALSE(api_->ScanClusters({}, it));
  // The total is the number of names, here 2, since no listing is made that could report one.
  EXPECT_EQ(accepted, (std::vector<std::string>{"/v3/clusters/c2 c2 Created 2", "/v3/clusters/c1 c1 Inactive 2"}));
  EXPECT_EQ(handled, (std::vector<std::string>{"c2", "c1"}));
  // One request per cluster although both callbacks are set: a single fetch serves accept and
  // handle.
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/v3/clusters/c2", "/v3/clusters/c1"}));

  // A name given explicitly must exist. The missing first one ends the scan with its 404 in spite
  // of ignore_not_found.
  it.names = {"gone", "c1"};
  it.ignore_not_found = true;
  core::Status err = api_->ScanClusters({}, it);
  EXPECT_EQ(core::StatusCode(err), 404);
}

TEST_F(ScansTest, RecommendationScansFetchEachItemByItsReference) {
  service_.Seed([](fake::State& s) {
    // The empty namespace shows up as "-" in the request paths below.
    Value web = fake::MakeWorkload("c1", "deployments", "", "web");
    s.AddWorkload(web);
    s.AddRecommendation(fake::MakeRecommendation(web, "1679057279", "Ready"));
    s.AddRecommendation(fake::MakeRecommendation(web, "1679057280", "Applied"));
  });
  std::vector<std::string> handled;
  RecommendationIteration it;
  it.cluster_name = "c1";
  it.workload_resource = "deployments";
  it.workload_name = "web";
  // Leaves out the Applied recommendation, so one of the two seeded is handled.
  it.state = {"Ready"};
  it.handle = [&](model::Recommendation& r) {
    handled.push_back(r.name);
    return core::Status();
  };
  ASSERT_FALSE(api_->ScanRecommendations({}, it));
  EXPECT_EQ(handled, (std::vector<std::string>{"1679057279"}));
  // The state filter belongs to the listing; the fetch goes to the item's own path without it.
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/v3/workloads/c1/-/deployments/web/recommendations?state=Ready",
                                                 "/v3/workloads/c1/-/deployments/web/recommendations/1679057279"}));

  // A workload that is not complete sends nothing.
  it.workload_name.clear();
  EXPECT_EQ(api_->ScanRecommendations({}, it).Message(), "path parameter(s) missing: workloadName");
}

}  // namespace
}  // namespace veltrane_sdk::api
