/*
 * Checks how the model's records read from and write to JSON. Larger samples live in fixture files
 * and go through ExpectRoundTrip, which compares the written text with a golden file byte for
 * byte. Small cases sit in tables and go through Reencode, which reads text into a fresh record
 * and hands it to Compact to be written again. A status or error converts to true when it holds a
 * failure, so ASSERT_FALSE around Unmarshal demands success and EXPECT_TRUE demands rejection.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"
#include "veltrane-sdk/pkg/model/cluster.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::model {
namespace {

namespace json = platform::json;

// A fixture's text, "" when there is none (a golden file is optional).
std::string ReadFixture(const std::string& name) {
  // Existence is tested before the read so that a missing golden file becomes "" here and
  // FixtureText is asked just for files that are there.
  if (!std::filesystem::exists(platform::testutil::FixturePath("veltrane-sdk/pkg/model", name))) return "";
  return platform::testutil::FixtureText("veltrane-sdk/pkg/model", name);
}

// Reads a fixture into T and writes it back indented; the result must be
// the golden file (NAME.golden.json when the written form differs from the
// input, else the input itself).
template <class T>
void ExpectRoundTrip(const std::string& name) {
  std::string input = ReadFixture(name + ".json");
  // The input is not optional. Without this stop a misspelt name would give an empty input and an
  // empty golden text, and the failure would show up further down as a parse problem.
  ASSERT_FALSE(input.empty()) << name;
  std::string golden = ReadFixture(name + ".golden.json");
  // An empty golden file counts as a missing one, so the record must then reproduce its own input.
  if (golden.empty()) golden = input;
  T record;
  platform::core::Status s = json::Unmarshal(input, record);
  ASSERT_FALSE(s) << name << ": " << s.Message();
  // Two-space indent and a final newline are the layout the fixture files must be stored in,
  // because the comparison below is on the exact text.
  auto out = json::Marshal(record, {.indent = "  ", .trailing_newline = true});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, golden) << name;
}

// Writes with the default options and folds a failure into the returned text, so that a table row
// can expect either outcome with one string comparison.
template <class T>
std::string Compact(const T& record) {
  auto out = json::Marshal(record);
  return out ? *out : "error: " + out.error().Message();
}

// Every instantiation has the same signature whatever T is, which lets rows for different record
// types share one function pointer member in a table. T must be default constructible, as each
// call starts from a new record.
template <class T>
std::string Reencode(std::string_view input) {
  T record;
  // A read failure returns at once, so a half-filled record is not written out.
  if (platform::core::Status s = json::Unmarshal(input, record); s) return "error: " + s.Message();
  return Compact(record);
}

// A fatal assertion inside ExpectRoundTrip leaves just that helper, so one broken fixture does not
// keep the ones after it from being checked.
TEST(RecordGolden, RoundTrips) {
  ExpectRoundTrip<Cluster>("cluster");
  ExpectRoundTrip<Workload>("workload");
  ExpectRoundTrip<WorkloadOverview>("workload_overview");
  ExpectRoundTrip<Recommendation>("recommendation");
  ExpectRoundTrip<RecommendationOverview>("recommendation_overview");
  ExpectRoundTrip<RecommendationPatchList>("recommendation_patches");
}

TEST(RecordJSON, AbsentNullAndEmpty) {
  struct Case {
    // Points to the Reencode instantiation for the record type under test.
    std::string (*reencode)(std::string_view);
    std::string_view input, want;
  } cases[] = {
      // Always-written lists keep null apart from [].
      {Reencode<ClusterIndex>, R"({})", R"({"clusters":null})"},
      {Reencode<ClusterIndex>, R"({"clusters":[]})", R"({"clusters":[]})"},
      {Reencode<WorkloadIndex>, R"({"workloads":null})", R"({"workloads":null})"},
      // Omitted-when-empty members vanish whether absent, null or empty.
      {Reencode<Cluster>, R"({"name":"c","nodes":[],"labels":{},"autoScaler":null})",
       R"({"name":"c","veltrane":{},"kubernetes":{},"status":{"phase":""}})"},
      {Reencode<Workload>, R"({"name":"w"})", R"({"cluster":"","resource":"","name":"w","status":{"phase":""}})"},
      {Reencode<Workload>, R"({"name":"w","recommendationHandlers":{}})",
       R"({"cluster":"","resource":"","name":"w","recommendationHandlers":{},"status":{"phase":""}})"},
      // Messages are inline: beside "cluster" when present, absent otherwise.
      {Reencode<WorkloadForm>, R"({"cluster":"c","resource":"r","name":"n"})",
       R"({"cluster":"c","resource":"r","name":"n"})"},
      {Reencode<WorkloadForm>, R"({"cluster":"c","resource":"r","name":"n","messages":[{"reason":"Delete"}]})",
       R"({"cluster":"c","resource":"r","name":"n","messages":[{"reason":"Delete"}]})"},
      {Reencode<WorkloadImpact>, R"({})",
       R"({"replicas":0,"efficiency":null,"usage":null,"current":null,"recommended":null,"impact":null,)"
       R"("usageCost":null,"currentCost":null,"recommendedCost":null,"optimizationScore":null,)"
       R"("efficiencyScore":null,"impactCost":0,"underProvisioned":false})"},
      {Reencode<Configuration>, R"({"costCPUCorePerHour":0.031611})", R"({"costCPUCorePerHour":0.031611})"},
      {Reencode<Configuration>, R"({})", R"({})"},
      {Reencode<Recommendation>, R"({"name":"1"})",
       R"({"name":"1","workload":{"cluster":"","resource":"","name":"","type":"","apiVersion":"","kind":""},)"
       R"("timestamp":"1970-01-01T00:00:00Z","ttl":"PT0S","impact":{"usage":{},"current":{},"recommended":{},)"
       R"("difference":{},"underProvisioned":{},"overProvisioned":{},"scheduling":{"instance-categories":null},)"
       R"("efficiency":{},"optimization":{}},"status":{"phase":""}})"},
      {Reencode<RecommendationPod>, R"({})",
       R"({"observed":{"metrics":{"replicas":0},"values":{}},"candidates":null,"effective":null,)"
       R"("recommended":{"values":{}}})"},
      {Reencode<RecommendationForm>, R"({"defaultTTL":"PT0.5S"})", R"({"defaultTTL":"PT0S"})"},
      {Reencode<RecommendationForm>, R"({"defaultTTL":"PT0S"})", R"({})"},
      {Reencode<RecommendationForm>, R"({"defaultTTL":"PT36H","labels":{"b":"2","a":"1"}})",
       R"({"defaultTTL":"PT36H","labels":{"a":"1","b":"2"}})"},
      {Reencode<RecommendationIndex>, R"({"recommendations":[]})", R"({"recommendations":[]})"},
      // Exact numbers, exponent forms included, never lose a digit.
      {Reencode<ImpactValue>, R"({"cpu":1.5e3,"memory":-0.05,"cost":1E-3})",
       R"({"cpu":1500,"memory":-0.05,"cost":0.001})"},
      {Reencode<ImpactValue>, R"({"cpu":"1.5"})", "error: no digits read"},
      {Reencode<ImpactValue>, R"({"cpu":1e999999})", "error: decimal: exponent of \"1e999999\" out of range"},
      // Times drop their fraction and offset; durations read ISO-8601 spans.
      {Reencode<Recommendation>, R"({"timestamp":"2024-05-01T10:00:00.9+02:00","ttl":"PT1,5M"})",
       R"({"name":"","workload":{"cluster":"","resource":"","name":"","type":"","apiVersion":"","kind":""},)"
       R"("timestamp":"2024-05-01T08:00:00Z","ttl":"PT1M30S","impact":{"usage":{},"current":{},"recommended":{},)"
       R"("difference":{},"underProvisioned":{},"overProvisioned":{},"scheduling":{"instance-categories":null},)"
       R"("efficiency":{},"optimization":{}},"status":{"phase":""}})"},
      {Reencode<RecommendationForm>, R"({"defaultTTL":"P1D"})", "error: time duration must start with 'PT'"},
      {Reencode<RecommendationForm>, R"({"defaultTTL":90})",
       "error: json: cannot unmarshal number into Go struct field RecommendationForm.defaultTTL of type string"},
      // Unknown members are ignored.
      {Reencode<ClusterForm>, R"({"name":"c","extra":{"x":1}})", R"({"name":"c"})"},
      // Quantities keep their canonical text; a bare number reads as one.
      {Reencode<RecommendationThreshold>, R"({"name":"cpu","unitChange":0.5})",
       R"({"name":"cpu","unitChange":"500m"})"},
  };
  // The input is printed on failure because the rows carry no name of their own.
  for (const Case& c : cases) EXPECT_EQ(c.reencode(c.input), c.want) << c.input;
}

// Node affinity is carried as its text when read straight from JSON; what
// every reader sees of it, and every text written, is what holding its
// value gave.
TEST(RecordJSON, NodeAffinityIsCarriedAsItsText) {
  // The loop below reaches into pods[0].values.scheduling without a check, so the first pod in
  // this fixture has to keep a scheduling section with a node affinity.
  std::string input = ReadFixture("workload.json");
  // Members in another order than the sorted one they are written in, with
  // space, as kubectl gives them.
  std::string unsorted =
      R"({"pods":[{"values":{"scheduling":{"nodeAffinity":{"preferredDuringSchedulingIgnoredDuringExecution":)"
      R"([ {"weight": 20, "preference": {"matchExpressions": [{"values": ["c", "m"], "operator": "In", "key": "k"}]}}]}}}}]})";
  // The fixture covers the usual layout; the second text proves that neither member order nor
  // spacing in the source shows through in what is read or written.
  for (const std::string& text : {input, unsorted}) {
    // The same text is bound twice by different routes: straight from JSON, and by way of a parsed
    // value tree. The second serves as the reference for the first.
    Workload carried;
    ASSERT_FALSE(json::Unmarshal(text, carried));
    Workload held;  // bound from the value tree, which holds the value
    ASSERT_FALSE(platform::value::FromValue(*json::Parse(text), held));
    const RawJSON& kept = carried.pods[0].values.scheduling->node_affinity;
    const RawJSON& value = held.pods[0].values.scheduling->node_affinity;
    // These two checks make sure the records really differ inside, one holding text and the other
    // a value. If both took the same form, the comparisons that follow would prove nothing.
    EXPECT_FALSE(kept.text().empty());
    EXPECT_TRUE(value.text().empty());
    EXPECT_TRUE(kept.value() == value.value());
    // Keys are collected in iteration order, so the vector comparison also catches a difference in
    // ordering.
    std::vector<std::string> kept_keys, value_keys;
    // Named locals outlive the loops. Before C++23 a range-for does not keep alive a temporary on
    // which AsMap is called.
    platform::value::Value kept_value = kept.value(), held_value = value.value();
    for (const auto& [k, v] : kept_value.AsMap()) kept_keys.emplace_back(k.view());
    for (const auto& [k, v] : held_value.AsMap()) value_keys.emplace_back(k.view());
    EXPECT_EQ(kept_keys, value_keys);
    // As templates and printers reach it.
    auto field = platform::value::GetField(platform::value::Ref(*carried.pods[0].values.scheduling), "NodeAffinity");
    ASSERT_TRUE(field);
    // Looking the field up by name must yield the affinity's value and not expose that it is
    // carried as text.
    EXPECT_TRUE(*field == value.value());
    // Carried text must follow the options of the surrounding write, so compact, indented and
    // unescaped output are each compared with the reference record.
    for (const json::WriteOptions& options :
         {json::WriteOptions{}, json::WriteOptions{.indent = "  "}, json::WriteOptions{.escape_html = false}}) {
      auto got = json::Marshal(carried, options);
      auto want = json::Marshal(held, options);
      ASSERT_TRUE(got && want);
      EXPECT_EQ(*got, *want);
      EXPECT_EQ(*json::ToData(platform::value::Ref(carried)), *json::ToData(platform::value::Ref(held)));
    }
  }
}

// Each input is well-formed JSON with one value that its member cannot take. The first two faults
// sit deep inside lists, which shows that a nested failure is passed up and fails the whole read.
TEST(RecordJSON, MalformedMembersFailTheRecord) {
  for (std::string_view input : {R"({"pods":[{"values":{"containerResources":[{"requests":{"cpu":{"min":"x"}}}]}}]})",
                                 R"({"status":{"conditions":[{"lastProbeTime":"yesterday"}]}})", R"({"name":1})"}) {
    Workload w;
    EXPECT_TRUE(json::Unmarshal(input, w)) << input;
  }
  // A time member needs a full timestamp as text: a date without a time of day and a number of
  // seconds are both refused.
  WorkloadOverviewItem item;
  EXPECT_TRUE(json::Unmarshal(R"({"nextScheduledRecommendation":"2024-05-01"})", item));
  EXPECT_TRUE(json::Unmarshal(R"({"nextScheduledRecommendation":1714550400})", item));
}

// Without an apiVersion the two parts are joined, "apps" and "v1" giving "apps/v1". A missing
// group leaves the bare version, a missing version leaves the result empty even with a group, and
// an explicit apiVersion wins over both parts.
TEST(APIResourceJSON, VersionFromGroupAndVersion) {
  struct Case {
    std::string_view input, api_version;
  } cases[] = {
      {R"({"name":"deployments","group":"apps","version":"v1"})", "apps/v1"},
      {R"({"name":"pods","version":"v1"})", "v1"},
      {R"({"name":"x","group":"apps"})", ""},
      {R"({"name":"jobs","apiVersion":"batch/v1","group":"apps","version":"v2"})", "batch/v1"},
  };
  for (const Case& c : cases) {
    APIResource r;
    ASSERT_FALSE(json::Unmarshal(c.input, r)) << c.input;
    EXPECT_EQ(r.api_version, c.api_version) << c.input;
  }
  // Shows the joining inside a list and in the written form: group and version go in separately,
  // and a single apiVersion comes out.
  ClusterAPIResources list;
  ASSERT_FALSE(json::Unmarshal(R"({"resources":[{"name":"deployments","group":"apps","version":"v1",)"
                               R"("kind":"Deployment","namespaced":true,"shortNames":["deploy"]}]})",
                               list));
  EXPECT_EQ(Compact(list), R"({"resources":[{"name":"deployments","apiVersion":"apps/v1","kind":"Deployment",)"
                           R"("namespaced":true,"shortNames":["deploy"]}]})");
  // The separate version is type-checked like other members, although it just feeds api_version.
  APIResource bad;
  EXPECT_TRUE(json::Unmarshal(R"({"name":"x","version":3})", bad));
}

}  // namespace
}  // namespace veltrane_sdk::model
