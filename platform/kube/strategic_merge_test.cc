/*
 * Checks patch merging in two ways: against outputs recorded from kubectl, and against small JSON
 * texts written in the tests. The fixture test takes the base document and the patch type from
 * each file name, runs the matching function and compares text or error. The other tests parse
 * their literals with J, merge, and compare through Compact. Results are compared as text, so the
 * expected strings depend on the writer's sorted keys and exact spacing as well as on the merge.
 */
#include "platform/kube/strategic_merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json/patch.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kube/document.h"
#include "platform/testutil/paths.h"

namespace platform::kube {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// file must check for that. Binary mode keeps line ends as stored, which the byte-for-byte
// comparison needs.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Bad JSON marks the test as failed but still returns a default Value, because an ASSERT cannot be
// used in a function that returns something.
value::Value J(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : value::Value();
}

// A write error comes back as its message in angle brackets, so a comparison fails with the reason
// in view.
std::string Compact(const value::Value& v) {
  auto t = json::Write(v);
  return t ? *t : "<" + t.error().Message() + ">";
}

// testdata/patches/NAME.TYPE.patch applied to BASE.json must give what
// kubectl gave (NAME.TYPE.out): the same JSON text, or its error.
TEST(PatchFixturesTest, MatchKubectl) {
  fs::path dir = fs::path(VELTRANE_SOURCE_DIR) / "platform/kube/testdata/patches";
  // Counted so that an empty or mostly missing fixture directory cannot pass as a success.
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".patch") continue;
    std::string file = entry.path().stem().string();
    // A file called pod-env.strategic.patch would have the stem pod-env.strategic, which splits at
    // the last dot into name pod-env and type strategic. The base is the part before the first
    // dash, here pod, so many patches share one pod.json. A name without a dash is its own base.
    std::string name = file.substr(0, file.rfind('.'));
    std::string type = file.substr(file.rfind('.') + 1);
    std::string base = name.substr(0, name.find('-'));
    SCOPED_TRACE(file);
    auto original = ParseDocument(ReadAll(dir / (base + ".json")));
    auto patch = ParseDocument(ReadAll(entry.path()));
    ASSERT_TRUE(original && patch);
    std::string want = ReadAll(dir / (file + ".out"));
    // A missing .out file reads as empty and stops the test here, before it could be taken for a
    // mismatch.
    ASSERT_FALSE(want.empty());

    // A type other than strategic or merge is run as a JSON Patch.
    core::Result<value::Value> got;
    if (type == "strategic")
      got = StrategicMergePatch(*original, *patch);
    else if (type == "merge")
      got = json::MergePatch(*original, *patch);
    else
      got = json::ApplyPatch(*original, *patch);
    ++cases;

    if (want.starts_with("error: ")) {
      ASSERT_FALSE(got) << Compact(*got);
      // JSON Patch errors are the JSON library's own texts.
      if (type == "strategic") {
        EXPECT_EQ("error: " + got.error().Message() + "\n", want);
      }
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    // Four spaces and a final line feed match the recorded files, which are compared whole.
    auto text = json::Write(*got, {.indent = "    ", .trailing_newline = true});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, want);
  }
  EXPECT_GT(cases, 30);
}

// Widget has no built-in schema, so items has no merge key: element a is lost and only the patch's
// b remains. The map meta still merges, so x stays, y goes by its null and z is added.
TEST(StrategicMergeTest, UnknownKindsReplaceListsAndMergeMaps) {
  value::Value original = J(R"({"apiVersion":"example.com/v1","kind":"Widget",
      "spec":{"items":[{"name":"a","v":1},{"name":"b"}],"size":"s","meta":{"x":1,"y":2}}})");
  auto out = StrategicMergePatch(original, J(R"({"spec":{"items":[{"name":"b","v":3}],"meta":{"y":null,"z":3}}})"));
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(
      Compact(*out),
      R"({"apiVersion":"example.com/v1","kind":"Widget","spec":{"items":[{"name":"b","v":3}],"meta":{"x":1,"z":3},"size":"s"}})");
}

TEST(StrategicMergeTest, SchemaPassedExplicitly) {
  // A container list merged by name under the Pod schema, whatever the document says its kind is.
  const PatchSchema& pod = PatchSchema::ForKind({"", "v1", "Pod"});
  EXPECT_EQ(pod.Field("spec").Field("containers").merge_key(), "name");
  EXPECT_EQ(pod.Field("spec").Field("containers").Field("ports").merge_key(), "containerPort");
  EXPECT_EQ(pod.Field("spec").Field("tolerations").strategy(), "");
  auto out = StrategicMergePatch(J(R"({"spec":{"containers":[{"name":"a","image":"1"},{"name":"b"}]}})"),
                                 J(R"({"spec":{"containers":[{"name":"b","image":"2"}]}})"), pod);
  // Element a keeps its place and image, and b gains image 2 where it stood. Without the schema's
  // merge key the list would hold b alone.
  ASSERT_TRUE(out);
  EXPECT_EQ(Compact(*out), R"({"spec":{"containers":[{"image":"1","name":"a"},{"image":"2","name":"b"}]}})");
}

// Both inputs are written to text before the merge and again after it, so a change at any depth
// that the writer shows would be caught. The table then pins the exact error texts.
TEST(StrategicMergeTest, InputsUnchangedAndBadInput) {
  value::Value original = J(R"({"kind":"Pod","apiVersion":"v1","spec":{"containers":[{"name":"a","image":"1"}]}})");
  value::Value patch = J(R"({"spec":{"containers":[{"name":"a","image":"2"}]}})");
  std::string before = Compact(original), patch_before = Compact(patch);
  ASSERT_TRUE(StrategicMergePatch(original, patch));
  EXPECT_EQ(Compact(original), before);
  EXPECT_EQ(Compact(patch), patch_before);

  struct Case {
    std::string_view original, patch, error;
  } cases[] = {
      {R"({})", R"([1])", "strategic merge patch must be an object"},
      {R"([])", R"({})", "strategic merge patch applies to an object"},
      {R"({"kind":"Pod","apiVersion":"v1","spec":{"containers":[{"name":"a"}]}})",
       R"({"spec":{"containers":[{"name":"a","$patch":"oops"}]}})",
       "unknown patch type: oops in map: map[$patch:oops name:a]"},
      {R"({"kind":"Pod","apiVersion":"v1","spec":{"containers":[{"name":"a"}]}})",
       R"({"spec":{"containers":[{"name":"a","$patch":"merge"}]}})",
       "merging lists cannot yet be specified in the patch"},
      {R"({"kind":"Pod","apiVersion":"v1","spec":{"containers":[{"name":"a"}]}})", R"({"spec":{"containers":["a"]}})",
       "strategic merge patch: list elements must all be of one kind"},
      {R"({"s":{"a":1}})", R"({"s":{"$retainKeys":"a"}})", "invalid patch format of retainKeys"},
  };
  // The retainKeys case has no kind, so it shows that the directive's format is checked even under
  // the empty schema.
  for (const Case& c : cases) {
    auto out = StrategicMergePatch(J(c.original), J(c.patch));
    ASSERT_FALSE(out) << c.patch;
    EXPECT_EQ(out.error().Message(), c.error);
  }
}

// The last two cases separate clearing from removing: nulling the only key of a leaves an empty
// map, while a delete directive for a map the original lacks adds no key at all.
TEST(StrategicMergeTest, KeyKindChangesAndDeletionOfMissing) {
  struct Case {
    std::string_view original, patch, want;
  } cases[] = {
      // A scalar replaced by a map, nulls inside it dropped.
      {R"({"a":1})", R"({"a":{"b":null,"c":2}})", R"({"a":{"c":2}})"},
      // Deleting from a list the original lacks does nothing; in a map the
      // original lacks, kubectl keeps the directive as it was written.
      {R"({"kind":"Deployment","apiVersion":"apps/v1","metadata":{}})",
       R"({"metadata":{"$deleteFromPrimitiveList/finalizers":["x"]}})",
       R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{}})"},
      {R"({"kind":"Deployment","apiVersion":"apps/v1"})",
       R"({"metadata":{"$deleteFromPrimitiveList/finalizers":["x"]}})",
       R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"$deleteFromPrimitiveList/finalizers":["x"]}})"},
      {R"({"a":{"b":1}})", R"({"a":{"b":null},"c":null})", R"({"a":{}})"},
      {R"({})", R"({"a":{"$patch":"delete"}})", R"({})"},
  };
  for (const Case& c : cases) {
    auto out = StrategicMergePatch(J(c.original), J(c.patch));
    ASSERT_TRUE(out) << c.patch << ": " << out.error().Message();
    EXPECT_EQ(Compact(*out), c.want) << c.patch;
  }
}

TEST(StrategicMergeTest, DeepDocumentsFailCleanly) {
  std::string doc, patch;
  for (int i = 0; i < 3000; ++i) doc += R"({"a":)";
  // Copied before the innermost value is added, so both documents share one path 3000 maps deep
  // and differ only at its end, 1 against 2. The merge has to go down the whole path to find that
  // out.
  patch = doc + "2";
  doc += "1";
  for (int i = 0; i < 3000; ++i) {
    doc += "}";
    patch += "}";
  }
  // J must be able to parse this depth, or the test fails there; the limit under test is the
  // merge's own, which has to return an error instead of using up the stack.
  auto out = StrategicMergePatch(J(doc), J(patch));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "strategic merge patch: document nested too deeply");
}

}  // namespace
}  // namespace platform::kube
