/*
 * The tests make rows from list items or full records, merge impact figures into some of them, and
 * compare exact text: single columns in the row tests, whole printouts in the output tests. Data
 * mostly runs one way, from a made-up list item through AddItem or NewWorkloadItemRow, then
 * SetWorkloadOverview, then Print, so figures must be merged before a row is printed. No state is
 * shared between tests. Since expected printouts are spelled out to the space, a change to a
 * column's name, order, width or number form shows up here.
 */
#include "pkg/command/resources/workloads/row.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ambrell/pkg/formatting/printer.h"

namespace veltrane::command::resources::workloads {
namespace {

namespace model = veltrane_sdk::model;

// Makes a fresh printer for each call, so neither the format nor the label switch carries over
// from one printout to the next.
std::string Print(WorkloadOutput& out, std::string format, bool show_labels = false) {
  ambrell::formatting::Printer p;
  p.allowed_formats = {"", "json", "yaml", "name", "wide", "csv", "custom-columns", "go-template"};
  p.output_format = std::move(format);
  p.show_labels = show_labels;
  std::ostringstream os;
  // A failure comes back as text, so the caller's comparison fails and shows the printer's own
  // message.
  if (auto err = p.Fprint(os, platform::value::Ref(out))) return "error: " + err.Message();
  return os.str();
}

// The state given here is what rows later show as the status phase. Without labels, the JSON form
// has no "labels" key at all.
model::WorkloadItem Item(std::string name, model::Labels labels = {}) {
  return {.cluster_name = "c1",
          .resource = "deployments",
          .namespace_ = "ns",
          .name = std::move(name),
          .state = "Created",
          .labels = std::move(labels)};
}

TEST(WorkloadRowTest, ItemRowLacksWhatOnlyTheFullRecordCarries) {
  WorkloadOutput out;
  out.AddItem(Item("web", {{"app", "web"}}));
  model::WorkloadItem cluster_wide = Item("node-agent");
  // An empty namespace must drop the key from the JSON, not print it as an empty string.
  cluster_wide.namespace_.clear();
  out.AddItem(cluster_wide);

  EXPECT_EQ(out.items[0].schedule, "UNAVAILABLE");
  EXPECT_EQ(out.items[0].auto_deploy, "UNAVAILABLE");
  EXPECT_EQ(out.items[0].hpa_enabled, "UNAVAILABLE");
  // Age is left blank for a list item, unlike the three columns above that read UNAVAILABLE.
  EXPECT_EQ(out.items[0].age, "");
  // JSON shows the nested record and not the flat columns: the phase sits under "status", and no
  // UNAVAILABLE text appears.
  EXPECT_EQ(Print(out, "json"),
            "{\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"cluster\": \"c1\",\n"
            "      \"resource\": \"deployments\",\n"
            "      \"namespace\": \"ns\",\n"
            "      \"name\": \"web\",\n"
            "      \"labels\": {\n"
            "        \"app\": \"web\"\n"
            "      },\n"
            "      \"status\": {\n"
            "        \"phase\": \"Created\"\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"cluster\": \"c1\",\n"
            "      \"resource\": \"deployments\",\n"
            "      \"name\": \"node-agent\",\n"
            "      \"status\": {\n"
            "        \"phase\": \"Created\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// One scratch record takes item after item: each time it holds the item's
// fields, whatever it held before; a long text is exchanged, so the item
// holds what the record held, and a short one is copied.
TEST(WorkloadRowTest, SwappedInItemsReplaceWhatTheRecordHeld) {
  // Lengths 15 and 16 sit on either side of the point where texts stop being copied and start
  // being exchanged.
  const std::vector<std::string> texts = {
      "", "a", std::string(15, 'b'), std::string(16, 'c'), std::string(40, 'd'), std::string(7, 'e')};
  // Declared outside both loops on purpose: the labels and phase of the previous round are still
  // in it when the next item arrives, so leftovers would be caught.
  model::Workload scratch;
  for (const std::string& before : texts) {
    for (const std::string& text : texts) {
      // Names the pair in one number: 1640 means 16 characters before and 40 in the item.
      SCOPED_TRACE(before.size() * 100 + text.size());
      scratch.name = before;
      scratch.cluster_name = before;
      model::WorkloadItem item = Item(text, {{"k", text}});
      item.cluster_name = text;
      SwapWorkloadWithItem(scratch, item);
      EXPECT_EQ(scratch.name, text);
      EXPECT_EQ(scratch.cluster_name, text);
      EXPECT_EQ(scratch.labels, (model::Labels{{"k", text}}));
      EXPECT_EQ(scratch.status.phase, "Created");
      // With 40 characters held and 16 coming in, the item ends up with the 40; with 16 held and
      // "a" coming in, the item still has "a".
      EXPECT_EQ(item.name, text.size() < 16 ? text : before);
    }
  }
}

TEST(WorkloadRowTest, AutoDeployAndAutoscalerComeFromTheFullRecord) {
  // A full record with no handlers and no pods gives a definite "false", where a list item gives
  // UNAVAILABLE.
  model::Workload w{.cluster_name = "c1", .resource = "deployments", .name = "web"};
  EXPECT_EQ(NewWorkloadRow(w).auto_deploy, "false");
  EXPECT_EQ(NewWorkloadRow(w).hpa_enabled, "false");
  // Handlers without matchers and autoscaling metrics without a target do
  // not count.
  w.recommendation_handlers.emplace();
  w.pods.push_back({.name = "a"});
  w.pods[0].values.auto_scaling.emplace();
  w.pods[0].values.auto_scaling->metrics.emplace_back();
  EXPECT_EQ(NewWorkloadRow(w).auto_deploy, "false");
  EXPECT_EQ(NewWorkloadRow(w).hpa_enabled, "false");
  w.recommendation_handlers->applier.emplace_back();
  w.pods.push_back({.name = "b"});
  // The target is on the second pod while the first still has none, so one pod with a target is
  // enough, wherever it stands in the list.
  w.pods[1].SetAutoScalingTargetRef("", "HorizontalPodAutoscaler", "");
  EXPECT_EQ(NewWorkloadRow(w).auto_deploy, "true");
  EXPECT_EQ(NewWorkloadRow(w).hpa_enabled, "true");
}

// One impact record and the texts expected from it. The same figure may be written differently in
// the table and in CSV, hence the separate fields.
struct OverviewCase {
  std::string name;
  model::WorkloadImpact impact;
  std::string summary;     // the impact column
  std::string efficiency;  // the table's efficiency column
  std::string csv_efficiency, csv_impact, csv_under, csv_replicas;
};

// A cost of 12 reads "$12.00" in the impact column but "12" in CSV, and a missing score reads "--"
// in the table but is empty in CSV. Under-provisioning turns the sign only in the impact column:
// 12.5 gives "$-12.50" there and stays "12.5" in CSV.
TEST(WorkloadRowTest, OverviewFiguresInTheirNumberForms) {
  const std::vector<OverviewCase> cases = {
      {"cpu only, over-provisioned",
       {.replicas = 3,
        .impact = std::map<std::string, double>{{"cpu", 0.5}},
        .efficiency_score = 71,
        .impact_cost = 12},
       "$12.00 (0.500/--)",
       "71",
       "71",
       "12",
       "false",
       "3"},
      {"under-provisioned total is negative",
       {.replicas = 1.5,
        .impact = std::map<std::string, double>{{"cpu", 0.5}},
        .impact_cost = 12.5,
        .under_provisioned = true},
       "$-12.50 (0.500/--)",
       "--",
       "",
       "12.5",
       "true",
       "1.5"},
      {"zero cost, a million replicas",
       {.replicas = 1e6, .impact_cost = 0},
       "$0.00 (--/--)",
       "--",
       "",
       "0",
       "false",
       "1e+06"},
  };
  for (const OverviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkloadRow row = NewWorkloadItemRow(Item("web"));
    model::WorkloadOverviewItem item{.impact = c.impact};
    row.SetWorkloadOverview(&item, true);
    EXPECT_EQ(row.impact_summary, c.summary);
    EXPECT_EQ(row.efficiency, c.efficiency);
    EXPECT_EQ(row.csv_impact.efficiency, c.csv_efficiency);
    EXPECT_EQ(row.csv_impact.impact_cost, c.csv_impact);
    EXPECT_EQ(row.csv_impact.under_provisioned, c.csv_under);
    EXPECT_EQ(row.csv_impact.replicas, c.csv_replicas);
    // The total is worked out on a copy.
    ASSERT_TRUE(row.impact);
    // The map may be absent, as in the last case, so it is tested before the lookup.
    const auto& impact_map = row.impact->impact.impact;
    EXPECT_TRUE(!impact_map || !impact_map->contains("total"));
  }
}

TEST(WorkloadRowTest, ColumnsOfResourceMapsAndCosts) {
  using M = std::map<std::string, double>;
  EXPECT_EQ(FormatFloat(M{{"memory", 1073741824.4}}, "memory"), "1073741824");
  EXPECT_EQ(FormatFloat(M{{"cpu", 0.25}}, "cpu"), "0.250");
  EXPECT_EQ(FormatFloat(M{{"gpu", 2.5e-05}}, "gpu"), "2.5e-05");
  EXPECT_EQ(FormatFloat(M{{"cpu", 1}}, "memory"), "");
  // An absent map gives the same empty text as an absent key.
  EXPECT_EQ(FormatFloat(std::nullopt, "cpu"), "");

  WorkloadRow row = NewWorkloadItemRow(Item("web"));
  model::WorkloadOverviewItem item;
  // Costs take two decimals, so 3.14159 becomes 3.14, while cpu usage below keeps three.
  item.impact.usage_cost = M{{"cpu", 3.14159}};
  item.impact.usage = M{{"cpu", 0.25}, {"memory", 1073741824.4}};
  item.impact.instance_categories = {"spot", "on-demand"};
  row.SetWorkloadOverview(&item, false);
  EXPECT_EQ(row.csv_impact.usage_cost_cpu, "3.14");
  EXPECT_EQ(row.csv_impact.usage_cost_memory, "");
  EXPECT_EQ(row.csv_impact.usage_cpu, "0.250");
  EXPECT_EQ(row.csv_impact.usage_memory, "1073741824");
  EXPECT_EQ(row.csv_impact.node_instance_categories, "spot,on-demand");
  // Without the impact switch: no impact object and no impact column.
  EXPECT_FALSE(row.impact);
  EXPECT_EQ(row.impact_summary, "");
  // The CSV figures and the efficiency are merged even with the switch off. "--" marks a row that
  // took figures without a score; a row that took none stays blank.
  EXPECT_EQ(row.efficiency, "--");
}

TEST(WorkloadOutputTest, FormatsOfTheRowList) {
  WorkloadOutput out;
  out.AddItem(Item("web", {{"app", "web"}}));
  out.AddItem(Item("api"));
  model::WorkloadOverviewItem item{.status_reason = "Learning", .status_message = "learning the workload"};
  item.impact.efficiency_score = 40;
  item.impact.impact_cost = 2;
  item.impact.impact = std::map<std::string, double>{{"cpu", 0.1}, {"memory", 1024}};
  // Only the first row takes figures, so the second shows how blanks print in columns that the
  // first keeps visible.
  out.items[0].SetWorkloadOverview(&item, true);

  // The reason and message are set on the first row, yet only the wide format shows them.
  EXPECT_EQ(Print(out, ""),
            "CLUSTER   NAMESPACE   TYPE          NAME   EFFICIENCY   IMPACT (CPU/MEMORY)   STATUS\n"
            "c1        ns          deployments   web    40           $2.00 (0.100/1024)    Created\n"
            "c1        ns          deployments   api                                       Created\n");
  EXPECT_EQ(
      Print(out, "wide"),
      "CLUSTER   NAMESPACE   TYPE          NAME   EFFICIENCY   IMPACT (CPU/MEMORY)   STATUS    REASON     MESSAGE\n"
      "c1        ns          deployments   web    40           $2.00 (0.100/1024)    Created   Learning   "
      "learning the workload\n"
      "c1        ns          deployments   api                                       Created              \n");
  EXPECT_EQ(Print(out, "name"), "web\napi\n");
  // Columns are picked by their header in lower case with underscores for spaces.
  EXPECT_EQ(Print(out, "custom-columns=name,impact_(cpu/memory)"),
            "NAME   IMPACT (CPU/MEMORY)\nweb    $2.00 (0.100/1024)\napi    \n");
  EXPECT_EQ(Print(out,
                  "go-template={{ range .Items }}{{ .Name }} {{ .Schedule }} {{ .Status }} {{ .Workload.Status.Phase "
                  "}}\n{{ end }}"),
            "web UNAVAILABLE Created Created\napi UNAVAILABLE Created Created\n");
  // With labels on, CSV adds a column per label key, here label_app, left empty for the row
  // without it. The first row's "false" and "0" come from merged defaults; the second row, never
  // merged, has empty cells there.
  EXPECT_EQ(Print(out, "csv", true),
            "cluster,namespace,resource,name,schedule,auto_deploy,hpa_enabled,efficiency,optimization_score,impact,"
            "under_provisioned,replicas,cpu_efficiency,memory_efficiency,cpu_usage,memory_usage,cpu_current,"
            "memory_current,cpu_recommended,memory_recommended,cpu_impact,memory_impact,cpu_usage_cost,"
            "memory_usage_cost,cpu_current_cost,memory_current_cost,cpu_recommended_cost,memory_recommended_cost,"
            "node_instance_category,status,reason,message,label_app\n"
            "c1,ns,deployments,web,UNAVAILABLE,UNAVAILABLE,UNAVAILABLE,40,,2,false,0,,,,,,,,,0.100,1024,,,,,,,,"
            "Created,Learning,learning the workload,web\n"
            "c1,ns,deployments,api,UNAVAILABLE,UNAVAILABLE,UNAVAILABLE,,,,,,,,,,,,,,,,,,,,,,,Created,,,\n");

  // Rows that took no figures leave the figure columns out.
  WorkloadOutput plain;
  // The table puts labels into a single key=value column instead.
  plain.AddItem(Item("web", {{"app", "web"}}));
  EXPECT_EQ(Print(plain, "", true),
            "CLUSTER   NAMESPACE   TYPE          NAME   STATUS    LABELS\n"
            "c1        ns          deployments   web    Created   app=web\n");

  WorkloadOutput empty;
  // With no rows the table prints a notice, while CSV prints nothing, not even its header.
  EXPECT_EQ(Print(empty, ""), "No results found.\n");
  EXPECT_EQ(Print(empty, "csv"), "");
}

TEST(WorkloadOutputTest, DelKeepsTheOrderOfTheRest) {
  WorkloadOutput out;
  for (const char* n : {"a", "b", "c", "d"}) out.AddItem(Item(n));
  out.Del(3);
  // Removing "a" from a, b, c must leave b, c; filling the gap with the last row would give c, b.
  out.Del(0);
  ASSERT_EQ(out.Len(), 2u);
  EXPECT_EQ(out.items[0].name, "b");
  EXPECT_EQ(out.items[1].name, "c");
  EXPECT_EQ(out.Item(1)->Get("name"), "c");
  // Get goes by the table's column name, "type", which CSV and JSON call "resource".
  EXPECT_EQ(out.Item(1)->Get("type"), "deployments");
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
