/*
 * Tests the report in two layers. The first builds recommendation JSON from small string helpers,
 * decodes it into the model and feeds it to AppendJVMMaxHeapRows, so that row selection, cell
 * texts and percentages are checked without a service. The second runs the built program against a
 * seeded fake service and compares the printed table, CSV and JSON as well as the requests that
 * were sent. Both layers take their pods from the same Container and Pod helpers.
 */
#include "pkg/command/reports/jvm_max_heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/command/resources/workloads/program_test_util.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace veltrane::command::reports {
namespace {

namespace model = veltrane_sdk::model;
using platform::value::Value;

// A container value in the service's JSON shape.
std::string Container(std::string_view name, std::string_view request, std::string_view limit, std::string_view heap) {
  // An empty argument leaves its whole member out instead of writing an empty string, which is how
  // the tests express an absent quantity. Container("a", "", "", "256Mi") gives
  // {"containerName":"a","runtime":{"jvm-max-heap":"256Mi"}}. Nothing is escaped, so the arguments
  // must not contain quotes or backslashes.
  std::string out = R"({"containerName":")" + std::string(name) + R"(")";
  if (!request.empty()) out += R"(,"requests":{"memory":")" + std::string(request) + R"("})";
  if (!limit.empty()) out += R"(,"limits":{"memory":")" + std::string(limit) + R"("})";
  if (!heap.empty()) out += R"(,"runtime":{"jvm-max-heap":")" + std::string(heap) + R"("})";
  return out + "}";
}

// Both lists hold finished JSON objects as Container makes them. An empty list still writes an
// empty array, so a side without containers is present but has nothing in it.
std::string Pod(std::string_view name, const std::vector<std::string>& observed,
                const std::vector<std::string>& recommended) {
  auto list = [](const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
    return "[" + out + "]";
  };
  return R"({"name":")" + std::string(name) + R"(","observed":{"values":{"containerResources":)" + list(observed) +
         R"(}},"recommended":{"values":{"containerResources":)" + list(recommended) + "}}}";
}

// The recommendation name and the workload's cluster, type, namespace and name are fixed here; the
// row tests compare against these texts, so a change here must be made there too.
std::string Recommendation(const std::vector<std::string>& pods) {
  std::string out;
  for (const auto& p : pods) out += (out.empty() ? "" : ",") + p;
  return R"({"name":"1700000000","workload":{"cluster":"c1","resource":"deployments","namespace":"ns","name":"web"},)"
         R"("pods":[)" +
         out + "]}";
}

// Decodes the JSON and runs the row builder with the named format. Unmarshal gives back an error
// that tests true on failure, hence EXPECT_FALSE. The format must be a name NumberFormatter knows,
// because its result is dereferenced.
std::vector<JVMMaxHeapReportRow> Rows(const std::string& json, std::string_view format = "") {
  model::Recommendation r;
  EXPECT_FALSE(platform::json::Unmarshal(json, r)) << json;
  auto f = NumberFormatter(format);
  EXPECT_TRUE(f);
  std::vector<JVMMaxHeapReportRow> rows;
  AppendJVMMaxHeapRows(r, *f, rows);
  return rows;
}

// Comparing the number's text rather than its numeric value tells an empty percentage from a zero
// one and pins the two decimals.
std::string Percent(const Value& v) { return std::string(v.AsNumberText()); }

TEST(JVMMaxHeapRows, ContainersSortedSidesJoinedAndPercentages) {
  // Container b is listed first; a has a heap only in the recommendation;
  // c has no heap at all and d's heap does not parse, so neither gets a row.
  auto rows = Rows(Recommendation({Pod(
      "p", {Container("b", "1Gi", "2Gi", "1Gi"), Container("c", "1Gi", "", ""), Container("d", "1Gi", "1Gi", "lots")},
      {Container("b", "768Mi", "1536Mi", "1152Mi"), Container("a", "", "", "256Mi")})}));
  // A wrong count must stop the test here, since the rows are indexed below.
  ASSERT_EQ(rows.size(), 2u);
  const JVMMaxHeapReportRow& a = rows[0];
  EXPECT_EQ(a.container_name, "a");
  EXPECT_EQ(a.cluster_name, "c1");
  EXPECT_EQ(a.namespace_, "ns");
  EXPECT_EQ(a.resource, "deployments");
  EXPECT_EQ(a.name, "web");
  EXPECT_EQ(a.recommendation, "1700000000");
  EXPECT_EQ(a.observed_memory_requests, "");
  EXPECT_EQ(a.observed_memory_limits, "");
  EXPECT_EQ(a.observed_jvm_max_heap, "");
  EXPECT_EQ(a.recommended_jvm_max_heap, "256Mi");
  EXPECT_EQ(Percent(a.observed_percent), "");
  // A heap without a limit has no percentage.
  EXPECT_EQ(Percent(a.recommended_percent), "");

  const JVMMaxHeapReportRow& b = rows[1];
  EXPECT_EQ(b.container_name, "b");
  EXPECT_EQ(b.observed_memory_requests, "1Gi");
  EXPECT_EQ(b.recommended_memory_requests, "768Mi");
  EXPECT_EQ(b.observed_memory_limits, "2Gi");
  EXPECT_EQ(b.recommended_memory_limits, "1536Mi");
  EXPECT_EQ(b.observed_jvm_max_heap, "1Gi");
  EXPECT_EQ(b.recommended_jvm_max_heap, "1152Mi");
  // 1Gi of a 2Gi limit is 50.00, and 1152Mi of 1536Mi is 75.00. Each side is divided by its own
  // limit, never by that of the other side.
  EXPECT_EQ(Percent(b.observed_percent), "50.00");
  EXPECT_EQ(Percent(b.recommended_percent), "75.00");
}

TEST(JVMMaxHeapRows, PodsGiveSeparateRowsAndZeroLimitsNoPercentage) {
  // Both pods have a container called app, which must stay two rows rather than be joined by name.
  // A limit of 0 counts like a missing one, as there is nothing to divide by.
  auto rows = Rows(Recommendation(
      {Pod("p1", {Container("app", "", "0", "100Mi")}, {}), Pod("p2", {}, {Container("app", "", "300Mi", "100Mi")})}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].observed_jvm_max_heap, "100Mi");
  EXPECT_EQ(Percent(rows[0].observed_percent), "");
  EXPECT_EQ(rows[1].recommended_jvm_max_heap, "100Mi");
  // 100Mi of 300Mi is 33.333..., cut to two decimals.
  EXPECT_EQ(Percent(rows[1].recommended_percent), "33.33");
}

TEST(JVMMaxHeapRows, ObservedHeapIsWholeBytes) {
  // The observed heap is shown as its whole byte count; the recommended one
  // as the service wrote it.
  auto rows =
      Rows(Recommendation({Pod("p", {Container("app", "", "", "1500m")}, {Container("app", "", "", "1500m")})}));
  ASSERT_EQ(rows.size(), 1u);
  // 1500m is 1.5 bytes, which rounds up to 2.
  EXPECT_EQ(rows[0].observed_jvm_max_heap, "2");
  EXPECT_EQ(rows[0].recommended_jvm_max_heap, "1500m");

  // A heap too large for an integer keeps its value, and so its percentage.
  rows = Rows(Recommendation({Pod("p", {Container("app", "", "2E30", "1E30")}, {})}));
  ASSERT_EQ(rows.size(), 1u);
  // 1E30 is far past the int64 maximum of about 9.22E18, so the whole-byte form cannot be used and
  // the quantity stays as written. 1E30 of 2E30 is still 50.00.
  EXPECT_EQ(rows[0].observed_jvm_max_heap, "1E30");
  EXPECT_EQ(Percent(rows[0].observed_percent), "50.00");
}

TEST(JVMMaxHeapRows, NumberFormats) {
  // The names come in mixed case to show that case is ignored. The Java names use the largest unit
  // that divides evenly: 2Gi becomes 2g, 1536Mi stays in m because it is 1.5Gi, and 1G is no
  // multiple of 1024 and so is written in plain bytes. An integer format rounds 100m up to 1.
  struct Case {
    std::string format, quantity, want;
  } cases[] = {
      {"", "1536Mi", "1536Mi"},
      {"KUBERNETES", "1536Mi", "1536Mi"},
      {"kube", "1.5Gi", "1536Mi"},
      {"value", "1536Mi", "1610612736"},
      {"Bytes", "1G", "1000000000"},
      {"int", "100m", "1"},
      {"java", "1536Mi", "1536m"},
      {"JDK", "2Gi", "2g"},
      {"jvm", "1G", "1000000000"},
      // Past the int64 range the integer is still exact, never saturated.
      {"value", "1E30", "1000000000000000000000000000000"},
      {"raw", "-2E19", "-20000000000000000000"},
      {"integer", "9E18", "9000000000000000000"},
  };
  for (const Case& c : cases) {
    // The same quantity serves as request and as heap, so that every case checks both kinds of
    // cell. The observed side has no container, and its cells must stay empty whatever the format.
    auto rows = Rows(Recommendation({Pod("p", {}, {Container("app", c.quantity, "", c.quantity)})}), c.format);
    ASSERT_EQ(rows.size(), 1u) << c.format;
    EXPECT_EQ(rows[0].recommended_memory_requests, c.want) << c.format << " " << c.quantity;
    EXPECT_EQ(rows[0].recommended_jvm_max_heap, c.want) << c.format << " " << c.quantity;
    EXPECT_EQ(rows[0].observed_memory_requests, "") << c.format;
  }
  // An unknown name gives an empty optional, which the command turns into its own error message.
  EXPECT_FALSE(NumberFormatter("decimal"));
}

TEST(JVMMaxHeapRows, SelectorGainsTheJVMRequirement) {
  // The wanted texts are in canonical form with the requirements ordered by key, not in input
  // order: "zone in (a,b),app" comes back as app, then the JVM label, then zone. An empty selector
  // gives the JVM label alone.
  struct Case {
    std::string selector, want;
  } cases[] = {
      {"", "veltrane.example/jvm-runtime=true"},
      {"app=web", "app=web,veltrane.example/jvm-runtime=true"},
      {"zone in (a,b),app", "app,veltrane.example/jvm-runtime=true,zone in (a,b)"},
  };
  for (const Case& c : cases) {
    auto got = JVMRuntimeSelector(c.selector);
    ASSERT_TRUE(got) << c.selector << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  // The set is never closed, so the selector does not parse.
  EXPECT_FALSE(JVMRuntimeSelector("app in (x"));
}

// The report through the built program, against the fake service.
class JVMMaxHeapProgramTest : public resources::workloads::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fake_.Seed([](tests::fakes::service::State& s) {
      // The workload and its recommendation both carry the label that the command adds to its
      // selector.
      std::map<std::string, std::string> jvm = {{"veltrane.example/jvm-runtime", "true"}};
      Value w = tests::fakes::service::MakeWorkload("c1", "deployments", "ns", "web", jvm);
      s.AddWorkload(w);
      Value r = tests::fakes::service::MakeRecommendation(w, "1700000000", "Ready", jvm);
      auto pods =
          platform::json::Parse("[" +
                                Pod("p", {Container("b", "1Gi", "2Gi", "1Gi")},
                                    {Container("b", "768Mi", "1536Mi", "1152Mi"), Container("a", "", "", "256Mi")}) +
                                "]");
      // A failed assertion returns from this lambda only, not from SetUp.
      ASSERT_TRUE(pods);
      r.MutableMap().Set("pods", *pods);
      s.AddRecommendation(r);
      // Not a JVM workload: never reported.
      Value other = tests::fakes::service::MakeWorkload("c1", "deployments", "ns", "api");
      // This workload has no JVM label but gets the same pods below, so only the label can keep it
      // out of the output.
      s.AddWorkload(other);
      Value ro = tests::fakes::service::MakeRecommendation(other, "1700000001");
      ro.MutableMap().Set("pods", *pods);
      s.AddRecommendation(ro);
    });
  }
};

TEST_F(JVMMaxHeapProgramTest, TableWideCSVAndJSON) {
  auto table = Veltrane({"report", "jvm-max-heap"});
  ASSERT_EQ(table.status, 0) << table.err;
  // The comparison is exact, including the padding after empty cells. Container a has a
  // recommended heap but no limit, so its percentage cells stay blank.
  EXPECT_EQ(table.out,
            "CLUSTER   NAMESPACE   TYPE          NAME   CONTAINER   OBSERVED HEAP   RECOMMENDED HEAP   OBS HEAP %   "
            "REC HEAP %\n"
            "c1        ns          deployments   web    a                           256Mi                           \n"
            "c1        ns          deployments   web    b           1Gi             1152Mi             50.00        "
            "75.00\n");
  auto sent = Sent("GET");
  ASSERT_FALSE(sent.empty());
  // The label requirement travels to the service as a query parameter, with / escaped as %2F and =
  // as %3D.
  EXPECT_NE(sent[0].find("labelSelector=veltrane.example%2Fjvm-runtime%3Dtrue"), std::string::npos) << sent[0];

  auto wide = Veltrane({"report", "jvm-max-heap", "-o", "wide", "--number-format", "JAVA", "--sort-by", "container"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  // The wide table adds the recommendation name and the request and limit columns; with the Java
  // format 2Gi reads 2g and 1536Mi reads 1536m.
  EXPECT_NE(wide.out.find("1700000000       b           1g             768m           2g           1536m        1g"),
            std::string::npos)
      << wide.out;

  auto csv = Veltrane({"report", "jvm-max-heap", "-o", "csv", "--number-format", "value"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The value format prints bytes, so 256Mi becomes 268435456. The percentages do not change with
  // the format.
  EXPECT_EQ(csv.out,
            "cluster,namespace,resource,name,recommendation,container_name,observed_requests,recommended_requests,"
            "observed_limits,recommended_limits,observed_jvm_max_heap,recommended_jvm_max_heap,"
            "observed_heap_percentage,recommended_heap_percentage\n"
            "c1,ns,deployments,web,1700000000,a,,,,,,268435456,,\n"
            "c1,ns,deployments,web,1700000000,b,1073741824,805306368,2147483648,1610612736,1073741824,1207959552,"
            "50.00,75.00\n");

  auto json = Veltrane({"report", "jvm-max-heap", "-o", "json", "--field-selector", "container=a"});
  ASSERT_EQ(json.status, 0) << json.err;
  // In JSON the empty percentage must be a bare 0, while the table and the CSV leave the cell
  // empty.
  EXPECT_NE(json.out.find(R"("observedHeapPercentage": 0,)"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("recommendedJVMMaxHeap": "256Mi",)"), std::string::npos) << json.out;
}

TEST_F(JVMMaxHeapProgramTest, EmptyResultsAndRefusals) {
  auto none = Veltrane({"report", "jvm-max-heap", "-o", "json", "--cluster", "c9"});
  ASSERT_EQ(none.status, 0) << none.err;
  // Nothing is seeded for cluster c9, and a report without rows prints null rather than an empty
  // list.
  EXPECT_EQ(none.out, "{\n  \"results\": null\n}\n");

  // Forgets the requests made so far, so that the last check speaks of the two refused runs alone.
  fake_.ForgetRequests();
  auto bad_format = Veltrane({"report", "jvm-max-heap", "--number-format", "Decimal"});
  EXPECT_NE(bad_format.status, 0);
  EXPECT_NE(bad_format.err.find(R"(unknown number format: "Decimal")"), std::string::npos) << bad_format.err;
  auto bad_selector = Veltrane({"report", "jvm-max-heap", "-l", "app in (x"});
  EXPECT_NE(bad_selector.status, 0);
  // The number format and the selector must both be refused before anything is sent to the
  // service.
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace veltrane::command::reports
