/*
 * Runs the table reader on tables held in memory and compares each outcome as a single string. One
 * test covers tables that are accepted, the other those that must fail with a given message. Both
 * go through Read, so a case is just a name, an input and the expected text.
 */
#include "pkg/command/resources/clusters/api_resource_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/json/writer.h"

namespace veltrane::command::resources::clusters {
namespace {

// Gives the entries as JSON, or the message after "error: ", so that success and failure fit in
// one expected string. The JSON also shows which members are left out.
std::string Read(const std::string& table, const std::map<std::string, std::string>& singular = {}) {
  std::istringstream in(table);
  auto read = ReadAPIResourceTable(in, singular);
  if (!read) return "error: " + read.error().Message();
  auto text = platform::json::Write(platform::value::ToValue(*read));
  return text ? *text : "error: " + text.error().Message();
}

TEST(APIResourceTableTest, RowsBecomeOneEntryEach) {
  struct Case {
    std::string name;
    std::string table;
    std::string want;
  };
  // The rollouts row has four fields and so no short names. In the jobs row "yes" is not "true",
  // so namespaced is false, and the two words after the kind are dropped.
  const std::vector<Case> cases = {
      {"header and two rows",
       "NAME          SHORTNAMES   APIVERSION   NAMESPACED   KIND\n"
       "deployments   deploy,dp    apps/v1      true         Deployment\n"
       "nodes         no           v1           false        Node\n",
       R"([{"groupVersion":"apps/v1","resources":[{"name":"deployments","singularName":"deployment",)"
       R"("apiVersion":"","kind":"Deployment","namespaced":true,"shortNames":["deploy","dp"]}]},)"
       R"({"groupVersion":"v1","resources":[{"name":"nodes","apiVersion":"","kind":"Node","namespaced":false,)"
       R"("shortNames":["no"]}]}])"},
      {"no header, a blank short-names cell, extra fields ignored",
       "rollouts  argoproj.io/v1alpha1  true  Rollout\n"
       "jobs j batch/v1 yes Job extra fields\n",
       R"([{"groupVersion":"argoproj.io/v1alpha1","resources":[{"name":"rollouts","apiVersion":"",)"
       R"("kind":"Rollout","namespaced":true}]},)"
       R"({"groupVersion":"batch/v1","resources":[{"name":"jobs","apiVersion":"","kind":"Job","namespaced":false,)"
       R"("shortNames":["j"]}]}])"},
      {"empty input", "", "[]"},
      {"header alone", "NAME SHORTNAMES APIVERSION NAMESPACED KIND\n", "[]"},
  };
  // Every case gets the same map, which knows deployments alone; the other names must therefore
  // come out without a singularName.
  for (const Case& c : cases) EXPECT_EQ(Read(c.table, {{"deployments", "deployment"}}), c.want) << c.name;
}

TEST(APIResourceTableTest, DamagedTablesFail) {
  // The messages list the columns joined by commas, unlike the table itself.
  const std::string columns = "NAME,SHORTNAMES,APIVERSION,NAMESPACED,KIND";
  struct Case {
    std::string name;
    std::string table;
    std::string want;
  };
  // Line numbers start at 1. A blank line counts as a row with 0 fields, and the 70 KiB run of
  // letters exceeds the 64 KiB line limit before its newline is reached.
  const std::vector<Case> cases = {
      {"other header", "NAME KIND\n", "error: expected columns " + columns},
      {"header out of order", "NAME APIVERSION SHORTNAMES NAMESPACED KIND\n", "error: expected columns " + columns},
      {"too few fields", "nodes v1 Node\n", "error: line 1: expected the columns " + columns + ", found 3 fields"},
      {"blank line after a row", "nodes no v1 false Node\n\npods po v1 true Pod\n",
       "error: line 2: expected the columns " + columns + ", found 0 fields"},
      {"blank first line", "\nnodes no v1 false Node\n",
       "error: line 1: expected the columns " + columns + ", found 0 fields"},
      // Once rows have begun, a line in capitals is a row like any other.
      {"capitals after a row", "nodes no v1 false Node\nNAME SHORTNAMES\n",
       "error: line 2: expected the columns " + columns + ", found 2 fields"},
      {"line too long", "nodes no v1 false " + std::string(70 * 1024, 'N') + "\n",
       "error: line 1: bufio.Scanner: token too long"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.table), c.want) << c.name;
}

}  // namespace
}  // namespace veltrane::command::resources::clusters
