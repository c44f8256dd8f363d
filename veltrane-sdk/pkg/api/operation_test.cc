/*
 * Exercises reference building on its own, then whole operations against a fake service that
 * records each request it receives. The fixture starts the service and points a JSON transport at
 * it; Op wraps a reference in an operation whose record is a plain Value, so no typed model is
 * involved. Seeded clusters, paging settings and injected faults shape the answers, and the
 * request count shows whether anything was sent. In these tests an error converts to true, so
 * ASSERT_FALSE around Start, Do or Prev means success.
 */
#include "veltrane-sdk/pkg/api/operation.h"

#include <gtest/gtest.h>

#include "tests/fakes/service/service.h"
#include "veltrane-sdk/pkg/api/endpoints.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::api {
namespace {

namespace core = platform::core;
namespace fake = tests::fakes::service;
using platform::value::Value;

TEST(BuildReferenceTest, PrefixesTheBaseAddressAndSortsTheQuery) {
  platform::url::Values path{{"clusterName", {"c1"}}};
  platform::url::Values query{{"limit", {"100"}}, {"labelSelector", {"a=b"}}};
  struct Case {
    std::string server;
    const platform::url::Values* query;
    std::string want;
  };
  // The server argument may be a known name, empty, or an address of its own. An empty one leaves
  // a reference without a host, and the base path of an address stays in front of the service's
  // path.
  for (const Case& c : std::vector<Case>{
           {"local", nullptr, "http://localhost/v3/clusters/c1"},
           {"", nullptr, "/v3/clusters/c1"},
           {"staging", nullptr, "https://api.staging.veltrane.example/v3/clusters/c1"},
           {"https://proxy.example/base", nullptr, "https://proxy.example/base/v3/clusters/c1"},
           {"", &query, "/v3/clusters/c1?labelSelector=a%3Db&limit=100"},
       }) {
    auto ref = BuildReference(c.server, "GetCluster", &path, c.query);
    ASSERT_TRUE(ref) << ref.error().Message();
    EXPECT_EQ(*ref, c.want) << c.server;
  }
  // A query that exists but holds nothing must not leave a trailing "?".
  platform::url::Values empty_query;
  EXPECT_EQ(*BuildReference("", "ListClusters", nullptr, &empty_query), "/v3/clusters");
}

// A slash or question mark inside a value is escaped, so it can neither add a segment nor start
// the query. Values that escaping cannot protect are refused by name.
TEST(BuildReferenceTest, EachValueIsExactlyOnePathSegment) {
  platform::url::Values slash{{"clusterName", {"a/b?c"}}};
  EXPECT_EQ(*BuildReference("", "DeleteCluster", &slash, nullptr), "/v3/clusters/a%2Fb%3Fc");
  for (std::string bad : {".", "..", ""}) {
    platform::url::Values path{{"clusterName", {bad}}};
    auto ref = BuildReference("", "DeleteCluster", &path, nullptr);
    ASSERT_FALSE(ref) << bad;
    EXPECT_EQ(ref.error().Message(), "invalid value \"" + bad + "\" for path parameter clusterName");
  }
  // Several values of one key fill nothing.
  platform::url::Values twice{{"clusterName", {"a", "b"}}};
  EXPECT_EQ(*BuildReference("", "GetCluster", &twice, nullptr), "/v3/clusters/{clusterName}");
}

// The id is checked before any path work, so null parameters are enough to reach the exit.
TEST(BuildReferenceDeathTest, AnIdOutsideTheTableStopsTheProcess) {
  EXPECT_EXIT((void)BuildReference("", "NoSuchOperation", nullptr, nullptr), ::testing::ExitedWithCode(2),
              "missing method for operation \"NoSuchOperation\"");
}

class OperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service_.Start());
    ambrell::hjson::Client json;
    // References such as "/v3/clusters" carry no host; the transport's base supplies the address
    // the fake service listens on.
    json.base = *platform::url::Parse(service_.URL());
    client_ = std::make_shared<JSONTransport>(json);
  }
  // Takes the reference as given instead of calling BuildReference, so a test can pass an unfilled
  // or made-up path. The id must be in the endpoint table, as the lookup result is dereferenced
  // for its method.
  std::unique_ptr<RecordOperation<Value>> Op(std::string_view id, std::string ref) {
    return std::make_unique<RecordOperation<Value>>(client_, id, FindEndpoint(id)->method, std::move(ref));
  }
  // Names run from c0 to c(n-1), which lets paging tests check order as well as count.
  void SeedClusters(int n) {
    service_.Seed([&](fake::State& s) {
      for (int i = 0; i < n; ++i) s.AddCluster(fake::MakeCluster("c" + std::to_string(i)));
    });
  }

  fake::FakeService service_;
  std::shared_ptr<const Client> client_;
};

// The literal "-" and "deployments" between the placeholders must not appear in the message, and
// the zero request count proves that the check comes before the transport.
TEST_F(OperationTest, MissingPlaceholdersAreNamedInPathOrderAndNothingIsSent) {
  auto op = Op("GetWorkload", "/v3/workloads/{clusterName}/-/deployments/{workloadName}");
  core::Error err = op->Do({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "path parameter(s) missing: clusterName,workloadName");
  EXPECT_EQ(service_.RequestCount(), 0u);
}

TEST_F(OperationTest, HeadersAndPatchTypes) {
  struct Case {
    std::string patch_type;
    std::string content_type;
  };
  // Only the two short names and their media types are recognised, with case respected: "merge",
  // the empty string and "Strategic" all leave the JSON default.
  for (const Case& c : std::vector<Case>{{"json", "application/json-patch+json"},
                                         {"application/json-patch+json", "application/json-patch+json"},
                                         {"strategic", "application/strategic-merge-patch+json"},
                                         {"merge", "application/json"},
                                         {"", "application/json"},
                                         {"Strategic", "application/json"}}) {
    // Clears the log so that index 0 below is this case's request.
    service_.ForgetRequests();
    service_.Seed([](fake::State& s) { s.configuration = Value::MakeMap(); });
    auto op = Op("UpdateConfiguration", "/v3/config");
    op->SetPatchType(c.patch_type);
    // A JSON Patch document is a list of operations, while the other content types here carry an
    // object.
    op->SetBody(c.content_type == "application/json-patch+json" ? Value::MakeList() : Value::MakeMap());
    op->SetHeader("x-extra", "one");
    // Both spellings name one header, so the second call replaces the first value instead of
    // adding to it.
    op->SetHeader("X-Extra", "two");
    op->SetHeader("X-Ignored", "");
    ASSERT_FALSE(op->Do({})) << c.patch_type;
    auto req = service_.Requests().at(0);
    EXPECT_EQ(req.header.Get("Content-Type"), c.content_type) << c.patch_type;
    EXPECT_EQ(req.header.Values("X-Extra").size(), 1u);
    EXPECT_EQ(req.header.Get("X-Extra"), "two");
    EXPECT_FALSE(req.header.Has("X-Ignored"));
  }
}

TEST_F(OperationTest, TotalCountFallsBackOnlyWhenTheHeaderSaysNothing) {
  SeedClusters(3);
  struct Case {
    std::optional<std::string> header;  // nullopt: the true total
    int32_t want;
  };
  // The fallback passed below is 7 while three clusters exist, so each result shows where it came
  // from: 3 is the service's own total, 7 the fallback, and other numbers the header's text. An
  // explicit 0 is kept as a real count.
  for (const Case& c : std::vector<Case>{{std::nullopt, 3},
                                         {"", 7},
                                         {"2500", 2500},
                                         {"abc", 7},
                                         {"0", 0},
                                         {"99999999999", 2147483647},
                                         // No list has fewer than no items.
                                         {"-1", 7},
                                         {"-99999999999", 7}}) {
    service_.SetPaging({.total_count = c.header});
    auto op = Op("ListClusters", "/v3/clusters");
    ASSERT_FALSE(op->Do({}));
    EXPECT_EQ(op->TotalCount(7), c.want) << c.header.value_or("(true total)");
  }
}

// With five clusters and a limit of 2, the pages start at offsets 0, 2 and 4 and hold 2, 2 and 1
// items. That makes three requests; the fourth Next finds no link and sends nothing.
TEST_F(OperationTest, NextFollowsLinksAndEndsWithNoMorePages) {
  SeedClusters(5);
  auto op = Op("ListClusters", "/v3/clusters?limit=2");
  ASSERT_FALSE(op->Do({}));
  std::vector<std::string> names;
  for (;;) {
    for (const Value& item : fake::Member(op->record(), "clusters").AsList()) names.push_back(fake::Text(item, "name"));
    core::Error err = op->Next({});
    if (err) {
      EXPECT_TRUE(core::Is(err, ErrNoMorePages));
      break;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
  ASSERT_EQ(service_.RequestCount(), 3u);
  EXPECT_EQ(service_.Requests()[2].target, "/v3/clusters?limit=2&offset=4");
  // The last page kept: going back works, and "next" sends nothing more.
  ASSERT_FALSE(op->Prev({}));
  EXPECT_EQ(service_.Requests()[3].target, "/v3/clusters?limit=2&offset=2");
}

TEST_F(OperationTest, LinksAreFollowedOnlyOnTheServerThatAnswered) {
  SeedClusters(3);
  std::string port = std::to_string(service_.server().Port());
  struct Case {
    std::string link_base;
    bool followed;
  };
  // The first three rows name the answering server, by a relative link or by its address. The
  // others differ in scheme, in host or in port; "localhost" counts as another host even if it
  // reaches the same machine, since the names are compared and not what they resolve to.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {service_.URL(), true},
                                         {"http://127.0.0.1:" + port, true},
                                         {"https://127.0.0.1:" + port, false},
                                         {"http://localhost:" + port, false},
                                         {"http://127.0.0.1:1", false},
                                         {"http://evil.example", false}}) {
    service_.ForgetRequests();
    service_.SetPaging({.link_base = c.link_base});
    auto op = Op("ListClusters", "/v3/clusters?limit=1");
    ASSERT_FALSE(op->Do({}));
    core::Error err = op->Next({});
    EXPECT_EQ(!err, c.followed) << c.link_base << ": " << err.Message();
    // One request fetched the first page; a second exists only if the link was followed.
    EXPECT_EQ(service_.RequestCount(), c.followed ? 2u : 1u) << c.link_base;
    if (!c.followed) {
      EXPECT_NE(err.Message().find("refusing to follow the next link"), std::string::npos);
    }
  }
}

// Answers written by hand give exact control over the Link header, first with a "prev" entry alone
// and then with a differently spelled "next".
TEST_F(OperationTest, NextWithOnlyAPrevRelationSendsNothing) {
  service_.server().OnFunc("GET", "/only-prev", [](const auto&, platform::http::ServerResponse& resp) {
    resp.header.Set("Content-Type", "application/json");
    resp.header.Set("Link", "</v3/clusters?limit=100&offset=0>; rel=prev");
    resp.body = R"({"clusters":[]})";
  });
  auto op = Op("ListClusters", "/only-prev");
  ASSERT_FALSE(op->Do({}));
  EXPECT_TRUE(core::Is(op->Next({}), ErrNoMorePages));
  EXPECT_EQ(service_.RequestCount(), 1u);
  // Relations match ignoring case and quotes.
  service_.server().OnFunc("GET", "/upper", [](const auto&, platform::http::ServerResponse& resp) {
    resp.header.Set("Content-Type", "application/json");
    resp.header.Set("Link", "</v3/clusters?limit=100&offset=100>; REL=\"NEXT\"");
    resp.body = R"({"clusters":[]})";
  });
  auto upper = Op("ListClusters", "/upper");
  ASSERT_FALSE(upper->Do({}));
  EXPECT_EQ(upper->LinkRef("next"), "/v3/clusters?limit=100&offset=100");
}

// A limit of 1 over two clusters guarantees a next link, so the first Next really reaches the
// injected fault. The page read before must not remain visible afterwards.
TEST_F(OperationTest, AFailedExchangeLeavesNoMetadataAndAnEmptyTarget) {
  SeedClusters(2);
  auto op = Op("ListClusters", "/v3/clusters?limit=1");
  ASSERT_FALSE(op->Do({}));
  service_.AddFault({.path = "/v3/clusters", .status = 503});
  core::Error err = op->Next({});
  ASSERT_TRUE(err);
  EXPECT_EQ(core::StatusCode(err), 503);
  EXPECT_FALSE(op->metadata());
  EXPECT_TRUE(op->record().IsNull());
  // Without metadata there is no link to follow, so the pager reports its end and does not repeat
  // the failed request.
  EXPECT_TRUE(core::Is(op->Next({}), ErrNoMorePages));
}

}  // namespace
}  // namespace veltrane_sdk::api
