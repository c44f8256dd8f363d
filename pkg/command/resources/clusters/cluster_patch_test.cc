/*
 * Pins the exact JSON that BuildClusterPatch yields for given flag values, and the exact message
 * for flag texts it refuses. Both tests are tables of ClusterEdit values run through one helper,
 * Patch, which folds a patch or an error into a single string, so one comparison serves either
 * outcome. No service takes part: the edits are filled in directly, not parsed from a command
 * line.
 */
#include "pkg/command/resources/clusters/cluster_patch.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace veltrane::command::resources::clusters {
namespace {

// A patch is a JSON object and so starts with a brace, which means the "error: " prefix cannot be
// mistaken for one. A failure to write the JSON is reported the same way as a flag error.
std::string Patch(const ClusterEdit& edit) {
  auto patch = BuildClusterPatch(edit);
  if (!patch) return "error: " + patch.error().Message();
  auto text = platform::json::Write(*patch);
  return text ? *text : "error: " + text.error().Message();
}

TEST(ClusterPatchTest, EachKeyOnlyForItsFlags) {
  struct Case {
    std::string name;
    ClusterEdit edit;
    std::string want;
  };
  // Keys in the wanted texts stand in alphabetical order, while categories keep the order of their
  // flags. An empty title leaves the key out: "m,4.5," gives only memoryCPURatio and name.
  const std::vector<Case> cases = {
      {"no flags", {}, "{}"},
      {"labels, a dash removes", {.labels = {{"team", "a"}, {"old", "-"}}}, R"({"labels":{"old":null,"team":"a"}})"},
      {"uid reset and provider merge",
       {.reset_uid = true, .provider = "gcp"},
       R"({"kubernetes":{"provider":"gcp","systemNamespaceUID":null}})"},
      {"provider removed", {.provider = "-"}, R"({"kubernetes":{"provider":null}})"},
      {"auto-scaler with a version",
       {.auto_scaler = "scaler/1.2.3"},
       R"({"autoScaler":{"name":"scaler","version":"1.2.3"}})"},
      {"auto-scaler without a version",
       {.auto_scaler = "scaler"},
       R"({"autoScaler":{"name":"scaler","version":null}})"},
      {"auto-scaler removed", {.auto_scaler = "-"}, R"({"autoScaler":{"name":null,"version":null}})"},
      {"categories replace in flag order",
       {.instance_category_key = "example.com/cat", .instance_categories = {"c,2,Compute", "m,4.5,"}},
       R"({"nodeInstances":{"$patch":"replace","categoryKey":"example.com/cat","categoryValues":)"
       R"([{"memoryCPURatio":2,"name":"c","title":"Compute"},{"memoryCPURatio":4.5,"name":"m"}]}})"},
      {"quoted category title",
       {.instance_categories = {R"(g,1,"General, Purpose")"}},
       R"({"nodeInstances":{"$patch":"replace","categoryValues":[{"memoryCPURatio":1,"name":"g","title":"General, Purpose"}]}})"},
      {"a reset drops the categories",
       {.instance_categories = {"c,2,Compute"}, .reset_instance_categories = true},
       R"({"nodeInstances":{"categoryValues":null}})"},
      {"node removed", {.remove_node = "n1"}, R"({"nodes":[{"$patch":"delete","name":"n1"}]})"},
      {"node labelled",
       {.update_node = "n1", .node_labels = {{"zone", "a"}, {"gone", "-"}}},
       R"({"nodes":[{"labels":{"gone":null,"zone":"a"},"name":"n1"}]})"},
      {"node labels without a node", {.node_labels = {{"zone", "a"}}}, "{}"},
      // Flag texts stay strings, whatever they hold.
      {"text that reads as JSON", {.labels = {{"k", R"("},"x":{")"}}}, R"({"labels":{"k":"\"},\"x\":{\""}})"},
  };
  // EXPECT_EQ carries on after a mismatch, so the name is what tells the failing rows apart.
  for (const Case& c : cases) EXPECT_EQ(Patch(c.edit), c.want) << c.name;
}

TEST(ClusterPatchTest, FlagErrors) {
  struct Case {
    std::string name;
    ClusterEdit edit;
    std::string want;
  };
  // Each case sets a single flag, so the order of the checks plays no part here. In the bad
  // quoting case the text c,"2,x has six characters, and column 7 is the place just after the last
  // one, where the closing quote was still awaited. Code 91 is the character "[".
  const std::vector<Case> cases = {
      {"two fields",
       {.instance_categories = {"c,2"}},
       "error: instance categories must be specified as: name,ratio,title"},
      {"four fields",
       {.instance_categories = {"c,2,a,b"}},
       "error: instance categories must be specified as: name,ratio,title"},
      {"ratio not a number",
       {.instance_categories = {"c,two,Compute"}},
       "error: instance category ratio must be a float: strconv.ParseFloat: parsing \"two\": invalid syntax"},
      {"empty value", {.instance_categories = {""}}, "error: EOF"},
      {"bad quoting",
       {.instance_categories = {"c,\"2,x"}},
       "error: parse error on line 1, column 7: extraneous or missing \" in quoted-field"},
      {"auto-scaler token",
       {.auto_scaler = "sca[ler"},
       "error: product contains illegal token character (91): [\"sca[ler\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Patch(c.edit), c.want) << c.name;
}

}  // namespace
}  // namespace veltrane::command::resources::clusters
