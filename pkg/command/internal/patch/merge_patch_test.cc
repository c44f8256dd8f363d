/*
 * Checks the in-place node merge in two ways: its decoded result must equal what the JSON
 * library's MergePatch computes from the same texts, and its written YAML must keep a comment the
 * patch does not touch. The first test needs no hand-written results, since each case is just a
 * target and a patch.
 */
#include "pkg/command/internal/patch/merge_patch.h"

#include <gtest/gtest.h>

#include "platform/json/patch.h"
#include "platform/json/reader.h"
#include "platform/kyaml/stream.h"
#include "platform/yaml/convert.h"

namespace veltrane::command::internal::patch {
namespace {

namespace core = platform::core;

namespace json = platform::json;
namespace kyaml = platform::kyaml;
namespace yaml = platform::yaml;

// The node merge gives what the JSON merge patch of the same documents
// gives: the cases of RFC 7386's appendix, on a resource mapping.
TEST(ApplyMergePatch, AgreesWithTheJSONMergePatch) {
  // The last case has a list of containers: the patch's one-element list replaces both entries,
  // with no matching by name, so image x and container b disappear.
  struct Case {
    std::string target, patch;
  } cases[] = {
      {R"({"a":"b"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})"},
      {R"({"a":["b"]})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})"},
      {R"({"e":null})", R"({"a":1})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})"},
      {R"({"spec":{"template":{"spec":{"containers":[{"name":"a","image":"x"},{"name":"b"}]}}}})",
       R"({"spec":{"template":{"spec":{"containers":[{"name":"a","resources":{"limits":{"cpu":"1"}}}]}}}})"},
  };
  for (const Case& c : cases) {
    // Index annotations are off so that the node holds just the members of the target text and can
    // be compared with the plain JSON result.
    auto nodes = kyaml::ReadStream(c.target, {.index_annotations = false});
    ASSERT_TRUE(nodes && nodes->size() == 1) << c.target;
    ASSERT_FALSE(ApplyMergePatch(*(*nodes)[0], c.patch)) << c.patch;
    auto got = yaml::Decode(*(*nodes)[0]);
    ASSERT_TRUE(got);
    auto want = json::MergePatch(*json::Parse(c.target), *json::Parse(c.patch));
    EXPECT_EQ(*got, want) << c.target << " + " << c.patch;
  }
}

// The comment on name survives because the patch reaches only spec, where the value node of
// replicas is swapped for a copy from the patch.
TEST(ApplyMergePatch, KeepsCommentsOfWhatThePatchLeavesAndRefusesNonObjects) {
  auto nodes = kyaml::ReadStream(
      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web # the shop\n"
      "spec:\n  replicas: 1\n",
      {.index_annotations = false});
  ASSERT_TRUE(nodes);
  ASSERT_FALSE(ApplyMergePatch(*(*nodes)[0], R"({"spec":{"replicas":3}})"));
  EXPECT_EQ(kyaml::WriteStream(*nodes),
            "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web # the shop\nspec:\n  replicas: 3\n");
  // A JSON patch parses well but has a list at its root, so it is refused before the node is
  // touched.
  core::Status err = ApplyMergePatch(*(*nodes)[0], R"([{"op":"remove","path":"/spec"}])");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "a merge patch of a resource must be an object");
}

}  // namespace
}  // namespace veltrane::command::internal::patch
