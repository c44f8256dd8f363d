/*
 * Pins the text form of the parameter records and the reading of references. Records are encoded
 * to a query string that is compared whole, so a key's spelling, its escaping and its alphabetical
 * place all count, as does the absence of unset fields. The reading tests feed raw values or
 * reference URLs in and check the resulting fields, including odd input that must come out as zero
 * or as a limit. The tests share no state, and their order does not matter.
 */
#include "veltrane-sdk/pkg/api/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace veltrane_sdk::api {
namespace {

namespace core = platform::core;

TEST(ParametersTest, WorkloadNameWritesADashForNoNamespaceAndOmitsEmptyNames) {
  WorkloadName name{.cluster_name = "c1", .workload_resource = "deployments", .workload_name = "web"};
  // The namespace was left empty and is written as "-", while an empty cluster name below writes
  // no key at all.
  EXPECT_EQ(name.MarshalValues().Encode(),
            "clusterName=c1&workloadName=web&workloadNamespace=-&workloadResource=deployments");

  WorkloadName no_cluster{.workload_resource = "deployments", .workload_name = "web"};
  EXPECT_FALSE(no_cluster.MarshalValues().Has("clusterName"));

  WorkloadName back;
  back.UnmarshalValues(name.MarshalValues());
  // Equality holds because reading turns the "-" back into an empty namespace.
  EXPECT_EQ(back, name);
}

TEST(ParametersTest, QueriesSendOnlyWhatIsSet) {
  // The offset of 0 leaves no key, and a list repeats its key once per element, in list order.
  WorkloadQuery q{.offset = 0, .limit = 1000, .state = {"Created", "Inactive"}};
  EXPECT_EQ(q.MarshalValues().Encode(), "limit=1000&state=Created&state=Inactive");
  q.limit = -5;
  EXPECT_EQ(q.MarshalValues().Encode(), "state=Created&state=Inactive");

  // Fractions are dropped and the instant is written in UTC.
  RecommendationSinceQuery since;
  // The zone is 2 * 3600 seconds east, so 12:00:30.7 local becomes 10:00:30Z; the colons are
  // escaped as %3A.
  since.if_modified_since = core::Time::Date(2024, 3, 1, 12, 0, 30, 700'000'000, 2 * 3600, "");
  since.since = core::Time::Unix(1679057279);
  EXPECT_EQ(since.MarshalValues().Encode(), "ifModifiedSince=2024-03-01T10%3A00%3A30Z&since=2023-03-17T12%3A47%3A59Z");

  ClusterQuery clusters{.label_selector = "a=b", .state = {"Created"}};
  clusters.limit = 100;
  EXPECT_EQ(clusters.MarshalValues().Encode(), "labelSelector=a%3Db&limit=100&state=Created");
  EXPECT_TRUE(ClusterQuery{}.MarshalValues().empty());

  CompletionQuery completion{.parameter_name = "clusterName", .to_complete = "pr"};
  EXPECT_EQ(completion.MarshalValues().Encode(), "p=clusterName&q=pr");
}

TEST(ParametersTest, ReadersNeverFail) {
  struct Case {
    std::string text;
    int32_t want;
  };
  // Text that is no number and counts below 1 read as 0, which is also the unset value;
  // 99999999999 is a number beyond 32 bits and so reads as 2147483647.
  for (const Case& c : std::vector<Case>{{"abc", 0}, {"-3", 0}, {"", 0}, {"42", 42}, {"99999999999", 2147483647}}) {
    WorkloadQuery q;
    q.UnmarshalValues(platform::url::Values{{"limit", {c.text}}});
    EXPECT_EQ(q.limit, c.want) << c.text;
  }
  // The dashed spelling of the modification filter is read too.
  WorkloadQuery q;
  q.UnmarshalValues(platform::url::Values{{"if-modified-since", {"2024-03-01T10:00:30+02:00"}}});
  // 10:00:30 at +02:00 is 08:00:30 UTC. Comparing Unix seconds keeps the zone out of the check.
  EXPECT_EQ(q.if_modified_since.Unix(), core::Time::Date(2024, 3, 1, 8, 0, 30).Unix());

  // The two queries treat "-" differently: the overview query reads it as no namespace, the
  // workload query keeps it as text. Sharing one reader between them would break one of these
  // checks.
  RecommendationOverviewQuery overview;
  overview.UnmarshalValues(platform::url::Values{{"namespace", {"-"}}});
  EXPECT_EQ(overview.workload_namespace, "");
  WorkloadQuery plain;
  plain.UnmarshalValues(platform::url::Values{{"namespace", {"-"}}});
  EXPECT_EQ(plain.workload_namespace, "-");
}

// Numbers of any length saturate: digits past the 64-bit range (20 and
// more, where an unchecked product wraps around) never read as a small
// number.
TEST(ParametersTest, LongNumbersSaturate) {
  struct Case {
    std::string text;
    int32_t count;
    int64_t timestamp;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  // The values sit on both sides of the 64-bit limits. 18446744073709551626 is 2^64 + 10 and would
  // wrap to 10 in unchecked arithmetic. The last row exceeds 32 bits alone, so the count saturates
  // while the timestamp stays exact.
  for (const Case& c : std::vector<Case>{
           {"9223372036854775807", 2147483647, kMax},
           {"9223372036854775808", 2147483647, kMax},
           {"18446744073709551615", 2147483647, kMax},
           {"18446744073709551616", 2147483647, kMax},
           {"18446744073709551626", 2147483647, kMax},
           {"100000000000000000000", 2147483647, kMax},
           {"-9223372036854775808", -2147483647 - 1, kMin},
           {"-18446744073709551616", -2147483647 - 1, kMin},
           {"2147483648", 2147483647, 2147483648},
       }) {
    auto n = ParseInt32Saturating(c.text);
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(*n, c.count) << c.text;
    // The inner {} is the empty WorkloadName base. The extra parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ((RecommendationName{{}, c.text}.Timestamp()), c.timestamp) << c.text;
    WorkloadQuery q;
    q.UnmarshalValues(platform::url::Values{{"limit", {c.text}}});
    // The parser keeps the sign, but a query's count reader turns negative numbers into 0, hence
    // the max.
    EXPECT_EQ(q.limit, std::max(c.count, 0)) << c.text;
  }
}

TEST(ParametersTest, TimestampOfARecommendationName) {
  RecommendationName n;
  n.recommendation_name = "1679057279";
  EXPECT_EQ(n.Timestamp(), 1679057279);
  n.recommendation_name = "latest";
  EXPECT_EQ(n.Timestamp(), 0);
  n.recommendation_name = "99999999999999999999";
  EXPECT_EQ(n.Timestamp(), std::numeric_limits<int64_t>::max());
}

TEST(ParseReferenceTest, DropsABasePathAndReadsEveryParameter) {
  // The path has nine segments and the template eight, so the leading "api" is dropped and "v3"
  // lines up. The "-" stays as written here.
  auto v = ParseReference("GetRecommendation",
                          "https://api.example/api/v3/workloads/c1/-/deployments/web/recommendations/1679057279");
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->Encode(),
            "clusterName=c1&recommendationName=1679057279&workloadName=web&workloadNamespace=-&"
            "workloadResource=deployments");
  // Escaped segments are read decoded.
  auto escaped = ParseReference("GetCluster", "/v3/clusters/a%2Fb");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->Get("clusterName"), "a/b");
}

TEST(ParseReferenceTest, RefusesReferencesThatDoNotFitTheTemplate) {
  const std::string tmpl =
      "/v3/workloads/{clusterName}/{workloadNamespace}/{workloadResource}/{workloadName}/recommendations/"
      "{recommendationName}";
  struct Case {
    std::string reference;
    std::string why;
  };
  // The first reference has six segments for eight. The second has nine, so dropping its "v3" puts
  // "workloads" against "v3". The third has the right length but the wrong literal.
  for (const Case& c : std::vector<Case>{
           {"/v3/workloads/c1/-/deployments/web", "insufficient segments"},
           // One segment too many in the middle would shift every name.
           {"/v3/workloads/c1/x/-/deployments/web/recommendations/1", "mismatched segments"},
           {"/v3/clusters/c1/-/deployments/web/recommendations/1", "mismatched segments"},
       }) {
    auto v = ParseReference("GetRecommendation", c.reference);
    ASSERT_FALSE(v) << c.reference;
    EXPECT_EQ(v.error().Message(), "unable to extract parameters from reference '" + c.reference +
                                       "' using template '" + tmpl + "' due to " + c.why);
  }
  // The unclosed bracket makes the host unparsable, so this fails before segments are compared.
  EXPECT_FALSE(ParseReference("GetRecommendation", "http://[::1"));
}

TEST(RecommendationNameOfTest, TakesTheItemsNameAndTheWorkloadFromItsReference) {
  // The reference ends in "latest", yet the name passed separately wins; the "-" becomes an empty
  // namespace.
  auto n = RecommendationNameOf("/v3/workloads/c1/-/deployments/web/recommendations/latest", "1679057279");
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(n->cluster_name, "c1");
  EXPECT_EQ(n->workload_namespace, "");
  EXPECT_EQ(n->workload_resource, "deployments");
  EXPECT_EQ(n->workload_name, "web");
  EXPECT_EQ(n->recommendation_name, "1679057279");
}

}  // namespace
}  // namespace veltrane_sdk::api
