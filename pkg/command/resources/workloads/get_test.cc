// get workloads through the built program against the fake service.
#include "pkg/command/resources/workloads/get.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pkg/command/built_program_test.h"
#include "veltrane-sdk/pkg/schedule/ticker.h"

namespace veltrane::command::resources::workloads {
namespace {

using platform::value::Value;
using testing::Outcome;
namespace fake = tests::fakes::service;

Value Figures(std::initializer_list<std::pair<std::string_view, Value>> members) { return Value::MakeMap(members); }
Value Floats(std::initializer_list<std::pair<std::string_view, double>> m) {
  Value out = Value::MakeMap();
  for (const auto& [k, v] : m) out.MutableMap().Set(std::string(k), Value::Float(v));
  return out;
}

class GetWorkloadsTest : public testing::SignedInProgram {
 protected:
  // web is over-provisioned, db under-provisioned, api has no figures.
  void SeedThree() {
    fake_.Seed([](fake::State& s) {
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns1", "web", {{"app", "web"}}));
      s.AddWorkload(fake::MakeWorkload("c1", "statefulsets", "ns1", "db"));
      s.AddWorkload(fake::MakeWorkload("c2", "deployments", "ns2", "api", {}, "Inactive"));
      s.workload_impacts[fake::WorkloadKey("c1", "ns1", "deployments", "web")] =
          Figures({{"efficiencyScore", Value::Int(71)},
                   {"optimizationScore", Value::Int(80)},
                   {"impactCost", Value::Float(12)},
                   {"replicas", Value::Int(3)},
                   {"impact", Floats({{"cpu", 0.5}})},
                   {"usageCost", Floats({{"cpu", 3.14159}})},
                   {"statusReason", Value::String("Ready")},
                   {"statusMessage", Value::String("recommendation ready")}});
      s.workload_impacts[fake::WorkloadKey("c1", "ns1", "statefulsets", "db")] =
          Figures({{"efficiencyScore", Value::Int(20)},
                   {"impactCost", Value::Float(12.5)},
                   {"underProvisioned", Value(true)},
                   {"replicas", Value::Float(1.5)},
                   {"impact", Floats({{"cpu", 0.25}, {"memory", 1073741824.4}})}});
    });
  }

  void SeedMany(int n) {
    fake_.Seed([n](fake::State& s) {
      for (int i = 0; i < n; ++i) {
        s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "w" + std::to_string(100 + i)));
      }
    });
  }

  size_t FullFetches() const { return Count("GET", "/v3/workloads/"); }
  size_t OverviewScans() const { return Count("GET", "/v3/workload-impact"); }
};

// CSV columns chosen by name: a record embedded in the row that carries
// none of them (the impact figures) adds none.
TEST_F(GetWorkloadsTest, CsvOfChosenColumns) {
  SeedThree();
  for (const char* format : {"csv=name,cluster", "CSV=name, status"}) {
    Outcome o = Veltrane({"get", "workloads", "-o", format});
    EXPECT_EQ(o.status, 0) << format << ": " << o.err;
    EXPECT_EQ(o.err, "") << format;
    if (std::string_view(format) == "csv=name,cluster") {
      EXPECT_EQ(o.out, "cluster,name\nc1,web\nc1,db\nc2,api\n");
    } else {
      EXPECT_EQ(o.out, "name,status\nweb,Created\ndb,Created\napi,Inactive\n");
    }
  }
  Outcome o = Veltrane({"get", "workloads", "-o", "csv=cpu_impact,name"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "name,cpu_impact\nweb,0.500\ndb,0.250\napi,\n");
}

// Each format with the requests it costs: full records only where a format
// shows them, the overview only where it shows figures.
// A cluster-wide workload's name has no empty namespace part, as in the
// message lines of the workload commands.
TEST_F(GetWorkloadsTest, NamesOfClusterWideWorkloads) {
  fake_.Seed([](fake::State& s) {
    s.AddWorkload(fake::MakeWorkload("dev-kind", "nodeagents", "", "node-tuner"));
    s.AddWorkload(fake::MakeWorkload("dev-kind", "deployments", "ns", "web"));
  });
  Outcome o = Veltrane({"get", "workloads", "-o", "name"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "dev-kind/nodeagents/node-tuner\ndev-kind/ns/deployments/web\n");
}

TEST_F(GetWorkloadsTest, FormatsAndWhatTheyFetch) {
  SeedThree();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    size_t full_fetches, overview_scans;
  };
  const std::vector<Case> cases = {
      {{},
       "CLUSTER   NAMESPACE   TYPE           NAME   EFFICIENCY   STATUS\n"
       "c1        ns1         deployments    web    71           Created\n"
       "c1        ns1         statefulsets   db     20           Created\n"
       "c2        ns2         deployments    api    --           Inactive\n",
       3,
       1},
      {{"--show-impact"},
       "CLUSTER   NAMESPACE   TYPE           NAME   EFFICIENCY   IMPACT (CPU/MEMORY)          STATUS\n"
       "c1        ns1         deployments    web    71           $12.00 (0.500/--)            Created\n"
       "c1        ns1         statefulsets   db     20           $-12.50 (0.250/1073741824)   Created\n"
       "c2        ns2         deployments    api    --           $0.00 (--/--)                Inactive\n",
       3,
       1},
      {{"-o", "wide"},
       "CLUSTER   NAMESPACE   TYPE           NAME   EFFICIENCY   STATUS     REASON   MESSAGE\n"
       "c1        ns1         deployments    web    71           Created    Ready    recommendation ready\n"
       "c1        ns1         statefulsets   db     20           Created             \n"
       "c2        ns2         deployments    api    --           Inactive            \n",
       3,
       1},
      {{"-o", "name"}, "c1/ns1/deployments/web\nc1/ns1/statefulsets/db\nc2/ns2/deployments/api\n", 0, 0},
      {{"-o", "csv"},
       "cluster,namespace,resource,name,schedule,auto_deploy,hpa_enabled,efficiency,optimization_score,impact,"
       "under_provisioned,replicas,cpu_efficiency,memory_efficiency,cpu_usage,memory_usage,cpu_current,"
       "memory_current,cpu_recommended,memory_recommended,cpu_impact,memory_impact,cpu_usage_cost,"
       "memory_usage_cost,cpu_current_cost,memory_current_cost,cpu_recommended_cost,memory_recommended_cost,"
       "node_instance_category,status,reason,message\n"
       "c1,ns1,deployments,web,@daily,false,false,71,80,12,false,3,,,,,,,,,0.500,,3.14,,,,,,,Created,Ready,"
       "recommendation ready\n"
       "c1,ns1,statefulsets,db,@daily,false,false,20,,12.5,true,1.5,,,,,,,,,0.250,1073741824,,,,,,,,Created,,\n"
       "c2,ns2,deployments,api,@daily,false,false,,,0,false,1,,,,,,,,,,,,,,,,,,Inactive,,\n",
       3,
       1},
      // Efficiency needs the overview; the other columns come with the list.
      {{"-o", "custom-columns=name,efficiency,status"},
       "NAME   EFFICIENCY   STATUS\nweb    71           Created\ndb     20           Created\napi    --           "
       "Inactive\n",
       0,
       1},
      // So do the other figures of the overview.
      {{"-o", "custom-columns=name,reason"}, "NAME   REASON\nweb    Ready\ndb     \napi    \n", 0, 1},
      {{"-o", "custom-columns=name, type"},
       "NAME   TYPE\nweb    deployments\ndb     statefulsets\napi    deployments\n",
       0,
       0},
      // Age needs the full record; the fake's records have no creation
      // condition, so the column stays empty and is left out.
      {{"-o", "custom-columns=name,age"}, "NAME\nweb\ndb\napi\n", 3, 0},
      {{"-o", "go-template={{ range .Items }}{{ .Name }} {{ .Schedule }} {{ .AutoDeploy }} {{ .Labels }}\n{{ end }}"},
       "web @daily false map[app:web]\ndb @daily false map[]\napi @daily false map[]\n",
       3,
       1},
      // A template without a format renders as a go-template.
      {{"--template", "{{ len .Items }} {{ (index .Items 0).Efficiency }}\n"}, "3 71\n", 3, 1},
      {{"--show-impact", "--name", "db", "-o", "json"},
       R"({
  "items": [
    {
      "cluster": "c1",
      "resource": "statefulsets",
      "namespace": "ns1",
      "name": "db",
      "schedule": "@daily",
      "status": {
        "phase": "Created"
      },
      "impact": {
        "nextScheduledRecommendation": "1970-01-01T00:00:00Z",
        "state": "Created",
        "replicas": 1.5,
        "efficiency": null,
        "usage": null,
        "current": null,
        "recommended": null,
        "impact": {
          "cpu": 0.25,
          "memory": 1073741824.4
        },
        "usageCost": null,
        "currentCost": null,
        "recommendedCost": null,
        "optimizationScore": null,
        "efficiencyScore": 20,
        "impactCost": 12.5,
        "underProvisioned": true
      }
    }
  ]
}
)",
       1,
       1},
      // Without show-impact, no impact object.
      {{"--name", "web", "-o", "yaml"},
       "items:\n- cluster: c1\n  resource: deployments\n  namespace: ns1\n  name: web\n  labels:\n    app: web\n"
       "  schedule: '@daily'\n  status:\n    phase: Created\n",
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake_.ForgetRequests();
    std::vector<std::string> args = {"get", "workloads"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(FullFetches(), c.full_fetches);
    EXPECT_EQ(OverviewScans(), c.overview_scans);
  }
}

TEST_F(GetWorkloadsTest, EmptyListings) {
  for (const char* format : {"", "wide", "name", "custom-columns=name"}) {
    Outcome o = Veltrane({"get", "workloads", "-o", format});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "No results found.\n") << format;
  }
  Outcome csv = Veltrane({"get", "workloads", "-o", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "");
  Outcome json = Veltrane({"get", "workloads", "-o", "json"});
  EXPECT_EQ(json.out, "{\n  \"items\": []\n}\n");
}

// Above 50 matches the rows come from the list items alone, unless the
// user forces full fetches.
TEST_F(GetWorkloadsTest, FullFetchesOnlyUpToFiftyWorkloads) {
  const std::string tmpl =
      "-o=go-template={{ range .Items }}{{ .Schedule }},{{ .AutoDeploy }},{{ .HPAEnabled }}\n{{ end }}";
  SeedMany(50);
  Outcome fifty = Veltrane({"get", "workloads", tmpl}, {"DEBUG=1"});
  EXPECT_EQ(fifty.status, 0) << fifty.err;
  EXPECT_EQ(FullFetches(), 50u);
  EXPECT_EQ(fifty.out.substr(0, 19), "@daily,false,false\n");
  EXPECT_EQ(fifty.err.find("Too many workloads"), std::string::npos);

  SeedMany(51);
  fake_.ForgetRequests();
  Outcome many = Veltrane({"get", "workloads", tmpl, "--normalize-schedule"}, {"DEBUG=1"});
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(FullFetches(), 0u);
  EXPECT_EQ(OverviewScans(), 1u);
  // Item rows keep their schedule even when normalising.
  std::string unavailable;
  for (int i = 0; i < 51; ++i) unavailable += "UNAVAILABLE,UNAVAILABLE,UNAVAILABLE\n";
  EXPECT_EQ(many.out, unavailable);
  size_t event = many.err.find("Too many workloads for full fetches");
  ASSERT_NE(event, std::string::npos) << many.err;
  EXPECT_EQ(many.err.find("Too many workloads", event + 1), std::string::npos) << "logged once";
  EXPECT_NE(many.err.find("\"totalCount\":51"), std::string::npos) << many.err;

  fake_.ForgetRequests();
  Outcome forced = Veltrane({"get", "workloads", "--full-fetch", "-o", "name"}, {"DEBUG=1"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(FullFetches(), 51u);
  EXPECT_EQ(OverviewScans(), 1u) << "full-fetch merges the overview even for names";
  EXPECT_EQ(forced.err.find("Too many workloads"), std::string::npos);
}

// Float math of an infinity ends the template with the library's error
// instead of printing +Inf.
TEST_F(GetWorkloadsTest, TemplateFloatMathRefusesInfinities) {
  SeedThree();
  Outcome o = Veltrane({"get", "workloads", "-o", R"(go-template={{ mulf "inf" 2 }})"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("error calling mulf: Cannot create a Decimal from +Inf"), std::string::npos) << o.err;
  Outcome fine = Veltrane({"get", "workloads", "-o", R"(go-template={{ mulf "1.5" 2 }})"});
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out, "3");
}

// A total past the 64-bit range is still a large total: the concurrent
// scan lists every row instead of reading it as 0 and listing none. A
// negative total says nothing about the list either: it reads as an
// unreadable one does, as the page's own count.
TEST_F(GetWorkloadsTest, TotalCountBeyondSixtyFourBits) {
  SeedMany(12);
  for (const std::string total : {"18446744073709551616", "99999999999999999999999", "-1", "-2147483649"}) {
    for (const std::string concurrency : {"1", "3"}) {
      fake_.SetPaging({.default_limit = 5, .total_count = total});
      Outcome o = Veltrane({"get", "workloads", "--concurrency", concurrency, "--chunk-size", "5", "--sort-by", "name",
                            "-o", "custom-columns=name"});
      EXPECT_EQ(o.status, 0) << o.err;
      std::string expected = "NAME\n";
      for (int i = 0; i < 12; ++i) expected += "w" + std::to_string(100 + i) + "\n";
      EXPECT_EQ(o.out, expected) << total << " " << concurrency;
    }
  }
}

// A Link header past what the transport reads is reported as too large,
// not as the transport running out of memory.
TEST_F(GetWorkloadsTest, AnOverLargeLinkHeaderSaysSo) {
  SeedMany(3);
  fake_.SetPaging({.default_limit = 1, .link_base = fake_.URL() + "/" + std::string(240 * 1024, 'x')});
  Outcome o = Veltrane({"get", "workloads", "--chunk-size", "1", "-o", "name"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("the server's response header is too large to read"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("out of memory"), std::string::npos) << o.err;
}

TEST_F(GetWorkloadsTest, ImpactFilter) {
  SeedThree();
  Outcome bad = Veltrane({"get", "workloads", "--impact", "Over"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: invalid impact filter: \"Over\"\n");
  EXPECT_EQ(fake_.RequestCount(), 0u);

  // A row without figures or with a zero cost never passes.
  Outcome over = Veltrane({"get", "workloads", "--impact", "over", "-o", "name"});
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(over.out, "c1/ns1/deployments/web\n");
  EXPECT_EQ(OverviewScans(), 1u) << "a filter merges the overview even for names";
  Outcome under = Veltrane({"get", "workloads", "--impact", "under", "-o", "name"});
  EXPECT_EQ(under.out, "c1/ns1/statefulsets/db\n");
}

// The overview ignores the label selector; only listed rows take figures.
TEST_F(GetWorkloadsTest, OverviewFiguresOnlyForListedRows) {
  SeedThree();
  Outcome o = Veltrane({"get", "workloads", "-l", "app=web", "--show-impact"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "CLUSTER   NAMESPACE   TYPE          NAME   EFFICIENCY   IMPACT (CPU/MEMORY)   STATUS\n"
            "c1        ns1         deployments   web    71           $12.00 (0.500/--)     Created\n");
  for (const std::string& r : Sent("GET")) {
    if (r.starts_with("GET /v3/workload-impact")) {
      EXPECT_EQ(r.find("labelSelector"), std::string::npos) << r;
    }
  }
}

TEST_F(GetWorkloadsTest, ImpactTotalIsOneAggregatedRow) {
  SeedThree();
  fake_.Seed([](fake::State& s) {
    s.recommendation_overview = Value::MakeMap({
        {"usage", Floats({{"cpu", 2}, {"memory", 4096}, {"cpu-cost", 10}, {"memory-cost", 5}})},
        {"current", Floats({{"cpu", 3}, {"memory", 8192}, {"cpu-cost", 12}, {"memory-cost", 6}})},
        {"recommended", Floats({{"cpu", 2.5}, {"memory", 7168}, {"cpu-cost", 8.667}, {"memory-cost", 1.833}})},
        {"difference", Floats({{"cpu", 0.5}, {"memory", 1024}, {"cpu-cost", 3.333}, {"cost", 7.5}})},
        {"efficiency", Value::MakeMap({{"score", Value::Int(55)}})},
        {"optimization", Value::MakeMap({{"score", Value::Int(60)}})},
        {"scheduling", Value::MakeMap({{"instance-categories", Floats({{"spot", 1}})}})},
        {"statusReason", Value::String("Ready")},
    });
  });
  Outcome name = Veltrane({"get", "workloads", "--impact-total", "-o", "name"});
  EXPECT_EQ(name.status, 0) << name.err;
  EXPECT_EQ(name.out, "///\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET /v3/recommendation-overview"}) << "exactly one request";

  fake_.ForgetRequests();
  Outcome csv =
      Veltrane({"get", "workloads", "--impact-total", "--state", "Created", "--state", "Inactive", "-o", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(csv.out.find('\n') + 1),
            ",,,,UNAVAILABLE,UNAVAILABLE,UNAVAILABLE,55,60,7.5,true,UNAVAILABLE,UNAVAILABLE,UNAVAILABLE,2.000,4096,"
            "3.000,8192,2.500,7168,-0.500,-1024,10.00,5.00,12.00,6.00,8.67,1.83,spot,\"Created,Inactive\",Ready,\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET /v3/recommendation-overview?state=Created&state=Inactive"});

  Outcome json = Veltrane({"get", "workloads", "--impact-total", "-o", "json"});
  EXPECT_NE(json.out.find("\"nextScheduledRecommendation\": \"1970-01-01T00:00:00Z\""), std::string::npos) << json.out;

  // Together with a filter the one row may go, leaving nothing.
  Outcome none = Veltrane({"get", "workloads", "--impact-total", "--impact", "over"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No results found.\n");
}

// The service's decimals reach the aggregate row as the floats they read
// as, without noise from scaling by a power of ten.
TEST_F(GetWorkloadsTest, ImpactTotalFiguresAreTheNearestFloats) {
  fake_.Seed([](fake::State& s) {
    s.recommendation_overview = Value::MakeMap({
        {"current", Floats({{"cpu", 910.17}, {"memory", 8192}, {"cpu-cost", 0.3}, {"memory-cost", 6}})},
        {"difference", Floats({{"cpu", 0.3}, {"cost", 910.17}})},
    });
  });
  Outcome o = Veltrane({"get", "workloads", "--impact-total", "-o", "json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\"impactCost\": 910.17,"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"cpu\": 910.17,\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"cpu\": 0.3,\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"cpu\": -0.3\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("0000000"), std::string::npos) << o.out;
}

TEST_F(GetWorkloadsTest, SortingAndFieldSelection) {
  SeedThree();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--sort-by", "name", "-o", "custom-columns=name"}, "NAME\napi\ndb\nweb\n"},
      // Names are the joined identity, sorted as such.
      {{"--sort-by", "name", "-o", "name"}, "c1/ns1/deployments/web\nc1/ns1/statefulsets/db\nc2/ns2/deployments/api\n"},
      // The key's case and blanks are forgiven.
      {{"--sort-by", "Impact", "--show-impact", "-o", "custom-columns=name,impact_(cpu/memory)"},
       "NAME   IMPACT (CPU/MEMORY)\ndb     $-12.50 (0.250/1073741824)\napi    $0.00 (--/--)\nweb    $12.00 "
       "(0.500/--)\n"},
      {{"--sort-by", "efficiency", "-o", "custom-columns=name,efficiency"},
       "NAME   EFFICIENCY\napi    --\ndb     20\nweb    71\n"},
      {{"--sort-by", "type", "-o", "custom-columns=name,type"},
       "NAME   TYPE\nweb    deployments\napi    deployments\ndb     statefulsets\n"},
      {{"--field-selector", "namespace=ns1", "-o", "custom-columns=name"}, "NAME\nweb\ndb\n"},
      {{"--field-selector", "status!=Created,efficiency=--", "-o", "custom-columns=name,efficiency"},
       "NAME   EFFICIENCY\napi    --\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"get", "workloads"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  // Formats that show none of the overview still sort and select by its
  // columns.
  Outcome json = Veltrane({"get", "workloads", "--sort-by", "efficiency", "-o", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_LT(json.out.find("\"api\""), json.out.find("\"db\""));
  EXPECT_LT(json.out.find("\"db\""), json.out.find("\"web\""));
  Outcome yaml = Veltrane({"get", "workloads", "--field-selector", "reason=Ready", "-o", "yaml"});
  EXPECT_EQ(yaml.status, 0) << yaml.err;
  EXPECT_NE(yaml.out.find("name: web"), std::string::npos) << yaml.out;
  EXPECT_EQ(yaml.out.find("name: db"), std::string::npos) << yaml.out;
  Outcome schedule = Veltrane({"get", "workloads", "--sort-by", "schedule"});
  EXPECT_EQ(schedule.status, 1);
  EXPECT_EQ(schedule.err, "Error: unknown sort-by key: \"schedule\"\n");
}

// The table and wide formats print from rows that hold only their cells'
// texts: what custom columns of the same names print from whole rows,
// however the rows are sorted, selected or headed.
TEST_F(GetWorkloadsTest, TablesFromCellsPrintAsColumnsOfWholeRows) {
  SeedThree();
  SeedMany(60);
  const std::string table = "custom-columns=cluster,namespace,type,name,efficiency,status";
  const std::string impact = "custom-columns=cluster,namespace,type,name,efficiency,impact_(cpu/memory),status";
  const std::string wide = "custom-columns=cluster,namespace,type,name,efficiency,status,reason,message";
  struct Case {
    std::vector<std::string> args;
    std::string columns;
    std::vector<std::string> same_as;
  };
  const std::vector<Case> cases = {
      {{}, table, {}},
      {{"--show-impact"}, impact, {"--show-impact"}},
      {{"-o", "wide"}, wide, {}},
      {{"--sort-by", "name"}, table, {"--sort-by", "name"}},
      {{"--sort-by", "Efficiency", "--no-headers"}, table, {"--sort-by", "Efficiency", "--no-headers"}},
      {{"--sort-by", "impact", "--show-impact"}, impact, {"--sort-by", "impact", "--show-impact"}},
      {{"-o", "wide", "--sort-by", "reason"}, wide, {"--sort-by", "reason"}},
      {{"--field-selector", "namespace=ns1"}, table, {"--field-selector", "namespace=ns1"}},
      {{"--field-selector", "reason=Ready,type=deployments"},
       table,
       {"--field-selector", "reason=Ready,type=deployments"}},
      {{"--field-selector", "name=none"}, table, {"--field-selector", "name=none"}},
      {{"--sort-by", "schedule"}, table, {"--sort-by", "schedule"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"get", "workloads"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> same = {"get", "workloads", "-o", c.columns};
    same.insert(same.end(), c.same_as.begin(), c.same_as.end());
    Outcome cells = Veltrane(args);
    Outcome rows = Veltrane(same);
    EXPECT_EQ(cells.status, rows.status) << cells.err;
    EXPECT_EQ(cells.err, rows.err);
    EXPECT_EQ(cells.out, rows.out);
  }
  // Labels come last, as their pairs sorted.
  Outcome labelled = Veltrane({"get", "workloads", "--show-labels", "--field-selector", "namespace=ns1"});
  EXPECT_EQ(labelled.status, 0) << labelled.err;
  EXPECT_EQ(labelled.out,
            "CLUSTER   NAMESPACE   TYPE           NAME   EFFICIENCY   STATUS    LABELS\n"
            "c1        ns1         deployments    web    71           Created   app=web\n"
            "c1        ns1         statefulsets   db     20           Created   \n");
}

TEST_F(GetWorkloadsTest, NormalizedScheduleOfAFullRecord) {
  fake_.Seed([](fake::State& s) {
    Value w = fake::MakeWorkload("c1", "deployments", "ns", "web");
    w.MutableMap().Erase("schedule");
    s.AddWorkload(w);
  });
  auto ticker = veltrane_sdk::schedule::Ticker::NewForWorkload("c1", "deployments", "ns", "web", {}, "@default");
  ASSERT_TRUE(ticker);
  const std::string tmpl = "-o=go-template={{ range .Items }}{{ .Schedule }}|{{ .Workload.Schedule }}\n{{ end }}";
  Outcome o = Veltrane({"get", "workloads", "--normalize-schedule", tmpl});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, ticker->EffectiveSchedule() + "|\n");
  EXPECT_NE(ticker->EffectiveSchedule(), "@default");
  Outcome plain = Veltrane({"get", "workloads", tmpl});
  EXPECT_EQ(plain.out, "|\n");
}

// A fractional minute is whole seconds exactly: the normalised schedule
// neither loses one to rounding nor changes the period.
TEST_F(GetWorkloadsTest, NormalizedScheduleOfFractionalMinutes) {
  fake_.Seed([](fake::State& s) {
    Value w = fake::MakeWorkload("c1", "deployments", "ns", "web");
    w.MutableMap().Set("schedule", Value::String("PT45111.1M"));
    s.AddWorkload(w);
    Value h = fake::MakeWorkload("c1", "deployments", "ns", "api");
    h.MutableMap().Set("schedule", Value::String("PT0.05H"));
    s.AddWorkload(h);
  });
  const std::string tmpl = "-o=go-template={{ range .Items }}{{ .Name }}={{ .Schedule }}\n{{ end }}";
  Outcome o = Veltrane({"get", "workloads", "--normalize-schedule", "--sort-by", "name", tmpl});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "api=PT3M\nweb=PT751H51M6S\n");
}

// With concurrent consumers the callbacks run on several tasks at once;
// every row and every printed line stays whole.
TEST_F(GetWorkloadsTest, ConcurrentScansKeepEveryRow) {
  SeedMany(60);
  fake_.SetPaging({.default_limit = 7});
  Outcome o = Veltrane({"get", "workloads", "--concurrency", "4", "--full-fetch", "--chunk-size", "7", "--sort-by",
                        "name", "-o", "custom-columns=name"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::string expected = "NAME\n";
  for (int i = 0; i < 60; ++i) expected += "w" + std::to_string(100 + i) + "\n";
  EXPECT_EQ(o.out, expected);
  EXPECT_EQ(FullFetches(), 60u);

  Outcome labelled = Veltrane({"label", "workloads", "--concurrency", "4", "--cluster", "c1", "batch=1"});
  EXPECT_EQ(labelled.status, 0) << labelled.err;
  std::vector<std::string> lines;
  for (size_t start = 0; start < labelled.out.size();) {
    size_t end = labelled.out.find('\n', start);
    lines.push_back(labelled.out.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(lines[i], "workload \"c1/ns/deployments/w" + std::to_string(100 + i) + "\" updated.");
  }
}

// JSON of a listing that keeps every row as listed is written item by item
// as the pages come; it reads as the whole list printed at once, for list
// items and full records alike.
TEST_F(GetWorkloadsTest, StreamedJSONIsTheWholeListsText) {
  fake_.Seed([](fake::State& s) {
    s.AddWorkload(fake::MakeWorkload("c1", "deployments", "", "cluster-wide", {{"app", "<web> & \"co\""}}));
    s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "caf\u00e9", {{"z", "1"}, {"a", "2"}}, "Inactive"));
    for (int i = 0; i < 60; ++i) s.AddWorkload(fake::MakeWorkload("c2", "jobs", "ns", "w" + std::to_string(i)));
  });
  for (const std::vector<std::string>& filter : {std::vector<std::string>{}, {"--name", "cluster-wide"}}) {
    std::vector<std::string> args = {"get", "workloads", "-o", "json", "--chunk-size", "7"};
    args.insert(args.end(), filter.begin(), filter.end());
    Outcome streamed = Veltrane(args);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    // A field selector that keeps every row makes the command hold the rows
    // and print them whole.
    args.insert(args.end(), {"--field-selector", "name!=none"});
    Outcome whole = Veltrane(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(streamed.out, whole.out);
  }
  EXPECT_NE(Veltrane({"get", "workloads", "-o", "json", "--name", "cluster-wide"}).out.find("\"<web> & \\\"co\\\"\""),
            std::string::npos);
}

// A failure after some pages were written ends the run with the error and
// leaves the items written so far without the closing brackets, so the
// output never reads as a whole document: a list page that fails, or the
// overview scan that runs beside the listing.
TEST_F(GetWorkloadsTest, StreamedJSONCutShortByAFailure) {
  SeedMany(120);
  Outcome whole = Veltrane({"get", "workloads", "-o", "json", "--chunk-size", "50"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string closing = "\n  ]\n}\n";
  ASSERT_TRUE(whole.out.ends_with(closing));
  const fake::Fault list{.method = "GET", .path = "/v3/workloads", .query = "offset=100", .status = 500};
  const fake::Fault overview{
      .method = "GET", .path = "/v3/workload-impact", .status = 500, .message = "overview fault"};
  struct Case {
    std::vector<fake::Fault> faults;
    std::string error;
    size_t items;
  };
  const std::vector<Case> cases = {
      {{list}, "injected fault", 100},
      {{overview}, "overview fault", 120},
      // The listing's failure wins, as it did when the overview was asked
      // for only after the listing.
      {{overview, list}, "injected fault", 100},
  };
  for (const Case& c : cases) {
    fake_.ClearFaults();
    for (const fake::Fault& f : c.faults) fake_.AddFault(f);
    Outcome o = Veltrane({"get", "workloads", "-o", "json", "--chunk-size", "50"});
    EXPECT_EQ(o.status, 1) << c.error;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    EXPECT_TRUE(whole.out.starts_with(o.out)) << o.out;
    EXPECT_TRUE(o.out.ends_with("\n    }")) << o.out.substr(o.out.size() - std::min<size_t>(o.out.size(), 40));
    size_t names = 0;
    for (size_t at = o.out.find("\"name\""); at != std::string::npos; at = o.out.find("\"name\"", at + 1)) ++names;
    EXPECT_EQ(names, c.items) << c.error;
  }
}

// Names are written as the pages come: a listing cut short by a failure
// leaves the names of the pages before it, each whole, and the error.
// Custom columns wait for their widths, so they print nothing; both print
// what the held rows print when the listing completes.
TEST_F(GetWorkloadsTest, StreamedRowsCutShortByAFailure) {
  SeedMany(120);
  const std::vector<std::string> names = {"get", "workloads", "-o", "name", "--chunk-size", "50"};
  const std::vector<std::string> columns = {"get", "workloads", "-o", "custom-columns=name,type", "--chunk-size", "50"};
  for (const std::vector<std::string>& args : {names, columns}) {
    std::vector<std::string> held = args;
    held.insert(held.end(), {"--field-selector", "name!=none"});
    Outcome whole = Veltrane(held);
    ASSERT_EQ(whole.status, 0) << whole.err;
    Outcome streamed = Veltrane(args);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, whole.out);
  }
  fake_.AddFault({.method = "GET", .path = "/v3/workloads", .query = "offset=100", .status = 500});
  Outcome o = Veltrane(names);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("injected fault"), std::string::npos) << o.err;
  std::string want;
  for (int i = 0; i < 100; ++i) want += "c1/ns/deployments/w" + std::to_string(100 + i) + "\n";
  EXPECT_EQ(o.out, want);
  // A fault answers once: the columns' listing gets its own.
  fake_.ClearFaults();
  fake_.AddFault({.method = "GET", .path = "/v3/workloads", .query = "offset=100", .status = 500});
  o = Veltrane(columns);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("injected fault"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
}

// The overview that -o json does not show is walked and checked, never
// bound: a page that is not JSON, or whose workloads are not a list of
// objects, fails the run with the error binding it gives (the held listing
// binds it, so its error is the one to match), after the items written; a
// wrong member inside an item, which nothing reads, is no longer an error.
TEST_F(GetWorkloadsTest, UnshownOverviewPagesAreCheckedNotBound) {
  SeedMany(120);
  const std::vector<std::string> streamed = {"get", "workloads", "-o", "json", "--chunk-size", "50"};
  std::vector<std::string> held = streamed;
  held.insert(held.end(), {"--field-selector", "name!=none"});
  Outcome whole = Veltrane(streamed);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const std::string body : {"{\"workloads\": [", "not json", "[1]", "{\"workloads\": {}}",
                                 "{\"workloads\": [{}, 7]}", "{\"workloads\": [{}]} {}"}) {
    SCOPED_TRACE(body);
    fake_.ClearFaults();
    fake_.AddFault({.method = "GET", .path = "/v3/workload-impact", .query = "offset=50", .body = body});
    Outcome bound = Veltrane(held);
    fake_.ClearFaults();
    fake_.AddFault({.method = "GET", .path = "/v3/workload-impact", .query = "offset=50", .body = body});
    fake_.ForgetRequests();
    Outcome checked = Veltrane(streamed);
    EXPECT_EQ(bound.status, 1);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, bound.err);
    EXPECT_TRUE(whole.out.starts_with(checked.out));
    EXPECT_EQ(OverviewScans(), 2u) << "no page after the failing one";
  }
  fake_.ClearFaults();
  fake_.AddFault({.method = "GET",
                  .path = "/v3/workload-impact",
                  .query = "offset=50",
                  .body = "{\"workloads\": [{\"impactCost\": \"much\"}]}"});
  fake_.ForgetRequests();
  Outcome o = Veltrane(streamed);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, whole.out);
  EXPECT_EQ(OverviewScans(), 3u);
}

}  // namespace
}  // namespace veltrane::command::resources::workloads
