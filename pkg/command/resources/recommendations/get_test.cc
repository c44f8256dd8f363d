// get recommendations through the built program against the fake service.
#include "pkg/command/resources/recommendations/get.h"

#include <gtest/gtest.h>

#include "pkg/command/resources/workloads/program_test_util.h"
#include "platform/json/reader.h"

namespace veltrane::command::resources::recommendations {
namespace {

using platform::value::Value;
using workloads::testing::Outcome;
namespace fake = tests::fakes::service;

// Gives the tests two ways to fill the fake service and a counter of record requests. The tests
// then run the program with real arguments and compare its exit status, its output and the
// requests the fake received.
class GetRecommendationsTest : public workloads::testing::ProgramTest {
 protected:
  // web has a ready and an applied recommendation, db one still requested
  // and one whose name is no number.
  void SeedSome() {
    fake_.Seed([](fake::State& s) {
      Value web = fake::MakeWorkload("c1", "deployments", "ns", "web");
      Value db = fake::MakeWorkload("c1", "statefulsets", "ns", "db");
      s.AddWorkload(web);
      s.AddWorkload(db);
      // The only recommendation here with a label, which the show-labels case prints as team=a.
      s.AddRecommendation(fake::MakeRecommendation(web, "1700000100", "Ready", {{"team", "a"}}));
      s.AddRecommendation(fake::MakeRecommendation(web, "1700000200", "Applied"));
      s.AddRecommendation(fake::MakeRecommendation(db, "1700000050", "Requested"));
      // The name is not a number, so its timestamp reads as 0 in the rows and sorts ahead of the
      // others.
      s.AddRecommendation(fake::MakeRecommendation(db, "manual", "Ready"));
      // Patch lists are keyed by workload key, a slash and the recommendation name. Only
      // 1700000100 gets one; 1700000200 has no entry and is served with an empty list.
      s.recommendation_patches[fake::WorkloadKey("c1", "ns", "deployments", "web") + "/1700000100"] =
          *platform::json::Parse(R"([{"patchTarget": {"apiVersion": "apps/v1", "kind": "Deployment", "name": "web"},
              "patchType": "strategic",
              "patch": {"spec": {"template": {"spec": {"containers": [{"name": "app",
                  "resources": {"requests": {"cpu": "250m"}}}]}}}}}])");
    });
  }

  void SeedMany(int n, const std::string& workload) {
    fake_.Seed([n, workload](fake::State& s) {
      Value w = fake::MakeWorkload("c1", "deployments", "ns", workload);
      s.AddWorkload(w);
      // Names count up from 1700000000, so n = 3 gives 1700000000, 1700000001 and 1700000002, with
      // no duplicates.
      for (int i = 0; i < n; ++i) s.AddRecommendation(fake::MakeRecommendation(w, std::to_string(1700000000 + i)));
    });
  }

  // Counts the requests made per recommendation. Listing requests fall outside this path, which is
  // why a run that builds its rows from the listing alone can expect 0.
  size_t FullFetches() const { return Count("GET", "/v3/workloads/"); }
};

TEST_F(GetRecommendationsTest, RowsInEachFormat) {
  SeedSome();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Whole outputs are compared, column spacing included. With no state flag the Requested
  // recommendation 1700000050 is missing, so three of the four seeded ones remain. In the filter
  // case the resource flag drops db and status=Ready drops 1700000200, leaving one row. The last
  // case sorts by number, so 0 comes before 1700000100.
  const std::vector<Case> cases = {
      {{},
       "CLUSTER   NAMESPACE   TYPE           NAME   TIMESTAMP    STATUS\n"
       "c1        ns          deployments    web    1700000100   Ready\n"
       "c1        ns          deployments    web    1700000200   Applied\n"
       "c1        ns          statefulsets   db     0            Ready\n"},
      // The name format prints the timestamp column: the recommendations'
      // names.
      {{"-o", "name", "--name", "web"}, "1700000100\n1700000200\n"},
      {{"--state", "Requested", "--no-headers"}, "c1   ns   statefulsets   db   1700000050   Requested\n"},
      {{"--show-labels", "--field-selector", "status=Ready", "--sort-by", "timestamp", "--resource", "deployments"},
       "CLUSTER   NAMESPACE   TYPE          NAME   TIMESTAMP    STATUS   LABELS\n"
       "c1        ns          deployments   web    1700000100   Ready    team=a\n"},
      {{"-o", "csv", "--name", "db"}, "cluster,namespace,resource,name,time,status\nc1,ns,statefulsets,db,0,Ready\n"},
      // Concurrent consumers fill the list in any order; the sort orders it.
      {{"--concurrency", "3", "--chunk-size", "1", "--sort-by", "timestamp", "-o", "name"},
       "0\n1700000100\n1700000200\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"get", "recommendations"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // The last argument labels a failure, as the cases have no names.
    EXPECT_EQ(o.out, c.out) << (c.args.empty() ? "" : c.args.back());
  }

  // JSON and YAML print the recommendation records themselves, held for a
  // sort too.
  Outcome o = Veltrane({"get", "recs", "-o", "json", "--name", "web", "--state", "Applied"});
  EXPECT_EQ(o.status, 0) << o.err;
  // A sort key forces the rows to be held until the scan ends. Equal output shows that held rows
  // still carry their full records in JSON, where a table-style format would drop them.
  EXPECT_EQ(Veltrane({"get", "recs", "-o", "json", "--name", "web", "--state", "Applied", "--sort-by", "name"}).out,
            o.out);
  auto printed = platform::json::Parse(o.out);
  ASSERT_TRUE(printed) << o.out;
  const Value& items = *printed->AsMap().Find("items");
  // Stops the test here if the list is empty, since the lines below index its first element.
  ASSERT_EQ(items.AsList().size(), 1u) << o.out;
  EXPECT_EQ(items.AsList()[0].AsMap().Find("name")->AsString(), "1700000200");
  EXPECT_EQ(items.AsList()[0].AsMap().Find("status")->AsMap().Find("phase")->AsString(), "Applied");

  // An unknown sort key must fail with this one message and exit status 1, rather than print
  // unsorted rows.
  o = Veltrane({"get", "recs", "--sort-by", "nonesuch"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: unknown sort-by key: \"nonesuch\"\n");
}

// A name of 20 digits or more is a time past the 64-bit range, which reads
// as the largest one, never as a wrapped-around small number.
TEST_F(GetRecommendationsTest, TimestampBeyondSixtyFourBits) {
  fake_.Seed([](fake::State& s) {
    Value w = fake::MakeWorkload("c1", "deployments", "ns", "web");
    s.AddWorkload(w);
    // This is 2^64 + 1, which would wrap around to 1.
    s.AddRecommendation(fake::MakeRecommendation(w, "18446744073709551617", "Ready"));
    // This is 10^20, which modulo 2^64 would come out as 7766279631452241920, a plausible positive
    // number, so a check for negative results alone would miss it.
    s.AddRecommendation(fake::MakeRecommendation(w, "100000000000000000000", "Ready"));
  });
  Outcome o = Veltrane({"get", "recommendations", "-o", "name"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Both print as 2^63 - 1, the largest signed 64-bit value.
  EXPECT_EQ(o.out, "9223372036854775807\n9223372036854775807\n");
}

// Above 50 listed recommendations the table-like formats make rows from
// the listing alone; JSON, YAML and CSV always fetch every record.
TEST_F(GetRecommendationsTest, FullFetchesUpToFifty) {
  struct Case {
    int seeded;
    std::vector<std::string> args;
    size_t fetches;
    bool logged;
  };
  // 50 and 51 sit on either side of the limit: 50 is still fetched in full, 51 is not. The last
  // two cases have the same count and differ only in format, so JSON alone accounts for the 51
  // fetches.
  const std::vector<Case> cases = {
      {50, {}, 50, false},
      {51, {}, 0, true},
      {51, {"-o", "name"}, 0, true},
      {51, {"-o", "json"}, 51, false},
  };
  for (const Case& c : cases) {
    // The index of the case names its workload, w0 to w3, so the name flag limits each run to its
    // own recommendations whatever earlier cases seeded.
    const std::string workload = "w" + std::to_string(&c - cases.data());
    SeedMany(c.seeded, workload);
    // Clears the request record after seeding, so that FullFetches counts this case alone.
    fake_.ForgetRequests();
    // With 20 per chunk, 51 recommendations need three chunks. No single chunk passes the limit,
    // so the decision has to rest on the total.
    std::vector<std::string> args = {"get", "recommendations", "--chunk-size", "20", "--name", workload};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The message is logged at debug level, so debugging is turned on for it to reach the error
    // output.
    Outcome o = Veltrane(args, {"DEBUG=1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(FullFetches(), c.fetches) << c.seeded << " " << (c.args.empty() ? "" : c.args.back());
    size_t logged = 0;
    // Counts occurrences; stepping one past each match keeps find from returning the same one
    // forever.
    for (size_t at = 0; (at = o.err.find("Too many recommendations for full fetches", at)) != std::string::npos; ++at) {
      ++logged;
    }
    // Once per run, not once per recommendation: 51 items are skipped but a single message is
    // expected.
    EXPECT_EQ(logged, c.logged ? 1u : 0u) << c.seeded << " " << o.err;
    if (c.logged) {
      EXPECT_NE(o.err.find("\"totalCount\":51"), std::string::npos) << o.err;
    }
  }
}

TEST_F(GetRecommendationsTest, PatchListsAsDocuments) {
  SeedSome();
  Outcome o = Veltrane({"get", "recommendations", "--patches", "--name", "web"});
  EXPECT_EQ(o.status, 0) << o.err;
  // One document per recommendation, in scan order. The recommendation without patches still
  // prints its workload and an empty list, instead of being left out.
  EXPECT_EQ(o.out,
            "workload:\n"
            "  cluster: c1\n"
            "  resource: deployments\n"
            "  namespace: ns\n"
            "  name: web\n"
            "  type: \"\"\n"
            "  apiVersion: \"\"\n"
            "  kind: \"\"\n"
            "patches:\n"
            "- patchTarget:\n"
            "    apiVersion: apps/v1\n"
            "    kind: Deployment\n"
            "    name: web\n"
            "  patchType: strategic\n"
            "  patch:\n"
            "    spec:\n"
            "      template:\n"
            "        spec:\n"
            "          containers:\n"
            "          - name: app\n"
            "            resources:\n"
            "              requests:\n"
            "                cpu: 250m\n"
            "---\n"
            "workload:\n"
            "  cluster: c1\n"
            "  resource: deployments\n"
            "  namespace: ns\n"
            "  name: web\n"
            "  type: \"\"\n"
            "  apiVersion: \"\"\n"
            "  kind: \"\"\n"
            "patches: []\n");
  // The shared prefix matches both names, so 2 means one patch request each and no further request
  // for the records themselves.
  EXPECT_EQ(Count("GET", "/v3/workloads/c1/ns/deployments/web/recommendations/1700000"), 2u);

  // Ready leaves only 1700000100, so the output is a single JSON value that can be parsed whole.
  o = Veltrane({"get", "recommendations", "--patches", "--name", "web", "-o", "json", "--state", "Ready"});
  EXPECT_EQ(o.status, 0) << o.err;
  auto printed = platform::json::Parse(o.out);
  ASSERT_TRUE(printed) << o.out;
  EXPECT_EQ(printed->AsMap().Find("patches")->AsList()[0].AsMap().Find("patchType")->AsString(), "strategic");

  // A patch list that cannot be had ends the command with nothing written.
  fake_.AddFault({.method = "GET",
                  .path = "/v3/workloads/c1/ns/deployments/web/recommendations/1700000200/patches",
                  .status = 500});
  // The fault hits only 1700000200, while the list of 1700000100 can still be had. Empty output
  // therefore shows that nothing is written until the whole scan has succeeded.
  o = Veltrane({"get", "recommendations", "--patches", "--name", "web"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("injected fault"), std::string::npos) << o.err;
}

// A patch is shown with its members in the order the service sent them,
// as `patch -d -` prints it, in YAML and in JSON.
TEST_F(GetRecommendationsTest, PatchesKeepTheServiceOrder) {
  fake_.Seed([](fake::State& s) {
    Value web = fake::MakeWorkload("c1", "deployments", "ns", "web");
    s.AddWorkload(web);
    s.AddRecommendation(fake::MakeRecommendation(web, "1700000100", "Ready"));
    // Given as raw text, so the fake sends the members in exactly this order. Memory before cpu,
    // spec before metadata and z before a are each the reverse of sorted order, so any re-sorting
    // on the way would show.
    s.recommendation_patch_bodies[fake::WorkloadKey("c1", "ns", "deployments", "web") + "/1700000100"] =
        R"({"workload":{"cluster":"c1","resource":"deployments","namespace":"ns","name":"web"},"patches":[)"
        R"({"patchTarget":{"apiVersion":"apps/v1","kind":"Deployment","name":"web"},"patchType":"strategic",)"
        R"("patch":{"spec":{"template":{"spec":{"containers":[{"name":"app","resources":)"
        R"({"requests":{"memory":"1Gi","cpu":"250m"},"limits":{"memory":"2Gi"}}}]}}},"metadata":{"labels":{"z":"1","a":"2"}}}}]})";
  });
  // Sets the reference: the patch command prints the same patch, here on the error output, in the
  // order it was sent.
  Outcome streamed = Veltrane({"patch", "--name", "web", "-d", "-"});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(streamed.err,
            R"({"spec":{"template":{"spec":{"containers":[{"name":"app","resources":{"requests":{"memory":"1Gi",)"
            R"("cpu":"250m"},"limits":{"memory":"2Gi"}}}]}}},"metadata":{"labels":{"z":"1","a":"2"}}})"
            "\n");

  Outcome o = Veltrane({"get", "recommendations", "--patches", "--name", "web"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The patch arrives as compact JSON but must print in block style like the rest of the document.
  // The label values keep their quotes because they are strings that would otherwise read as
  // numbers.
  EXPECT_NE(o.out.find("  patch:\n"
                       "    spec:\n"
                       "      template:\n"
                       "        spec:\n"
                       "          containers:\n"
                       "          - name: app\n"
                       "            resources:\n"
                       "              requests:\n"
                       "                memory: 1Gi\n"
                       "                cpu: 250m\n"
                       "              limits:\n"
                       "                memory: 2Gi\n"
                       "    metadata:\n"
                       "      labels:\n"
                       "        z: \"1\"\n"
                       "        a: \"2\"\n"),
            std::string::npos)
      << o.out;

  o = Veltrane({"get", "recommendations", "--patches", "--name", "web", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The same order must hold in JSON, where writing the patch from a map would put cpu before
  // memory.
  EXPECT_NE(o.out.find(R"("patch":{"spec":{"template":{"spec":{"containers":[{"name":"app","resources":)"
                       R"({"requests":{"memory":"1Gi","cpu":"250m"},"limits":{"memory":"2Gi"}}}]}}},)"
                       R"("metadata":{"labels":{"z":"1","a":"2"}}})"),
            std::string::npos)
      << o.out;
}

}  // namespace
}  // namespace veltrane::command::resources::recommendations
