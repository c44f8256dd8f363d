/*
 * Runs each filter on small YAML texts and compares the document written back, so that a change in
 * order, comments or untouched fields shows up too. Since the filters edit in place, the tests
 * look at the original document as well as at the node returned.
 */
#include "benchvale-controller/pkg/vlio/filters.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"
#include "platform/yaml/writer.h"

namespace benchvale_controller::vlio {
namespace {

namespace yaml = platform::yaml;

kyaml::NodePtr Doc(std::string_view text) {
  auto nodes = kyaml::ReadStream(text, {.index_annotations = false});
  EXPECT_TRUE(nodes) << nodes.error().Message();
  // Only the first node of the stream is used, so the text must hold at least one document.
  return (*nodes)[0];
}

std::string Text(const kyaml::NodePtr& n) { return yaml::Write(*n); }

TEST(FieldRenamer, RenamesInPlaceAndMerges) {
  // In place: position, comment and value stay.
  auto doc = Doc("a: 1\nselector: # sel\n  app: web\nz: 2\n");
  auto r = FieldRenamer{"selector", "target"}.Filter(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(doc), "a: 1\ntarget: # sel\n  app: web\nz: 2\n");

  // Merging mappings: no key twice, the renamed key's value wins.
  doc = Doc("target:\n  kind: PodList\n  name: old\nselector:\n  matchLabels:\n    app: web\n  name: new\n");
  // The new name comes first in this document, so "name" keeps its old place with the new value
  // and matchLabels is added at the end.
  r = FieldRenamer{"selector", "target"}.Filter(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(doc), "target:\n  kind: PodList\n  name: new\n  matchLabels:\n    app: web\n");
  EXPECT_EQ(Text(*r), "kind: PodList\nname: new\nmatchLabels:\n  app: web\n");

  // Lists join; a scalar does not merge with a collection and nothing changes.
  doc = Doc("to: [a]\nfrom: [b, c]\n");
  // The extra parentheses keep the macro from splitting the braced initializer at its comma.
  ASSERT_TRUE((FieldRenamer{"from", "to"}.Filter(doc)));
  EXPECT_EQ(Text(doc), "to: [a, b, c]\n");
  doc = Doc("to:\n  k: v\nfrom: text\n");
  auto refused = FieldRenamer{"from", "to"}.Filter(doc);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("cannot merge field \"to\""), std::string::npos);
  EXPECT_EQ(Text(doc), "to:\n  k: v\nfrom: text\n");

  // No From key ends the pipe; a list is the wrong kind of node.
  doc = Doc("a: 1\n");
  r = FieldRenamer{"x", "y"}.Filter(doc);
  ASSERT_TRUE(r);
  // Two levels are checked: the result holds no error, but the node in it is null.
  EXPECT_FALSE(*r);
  auto list = Doc("- a\n");
  // Here the result itself is an error, unlike the absent key above.
  EXPECT_FALSE((FieldRenamer{"x", "y"}.Filter(list)));
}

TEST(PrefixAndCommentClearers, ChangeOnlyWhatMatches) {
  auto scalar = yaml::MakeScalar("other.example/x");
  auto r = PrefixClearer{LegacyPrefix()}.Filter(scalar);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(scalar->value.view(), "other.example/x");
  scalar = yaml::MakeScalar(LegacyPrefix() + "x");
  ASSERT_TRUE(PrefixClearer{LegacyPrefix()}.Filter(scalar));
  EXPECT_EQ(scalar->value.view(), "x");

  auto doc = Doc("template: # trial\n  a: 1\nother: 2 # keep\n");
  // The head and foot comments are left empty, so they change nothing on a key that has none.
  r = CommentClearer{.name = "template", .line_comment = "# trial"}.Filter(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(*r), "a: 1\n");
  EXPECT_EQ(Text(doc), "template:\n  a: 1\nother: 2 # keep\n");
  doc = Doc("template: # job\n  a: 1\n");
  ASSERT_TRUE((CommentClearer{.name = "template", .line_comment = "# trial"}.Filter(doc)));
  EXPECT_EQ(Text(doc), "template: # job\n  a: 1\n");
  auto without = Doc("a: 1\n");
  r = CommentClearer{.name = "template"}.Filter(without);
  ASSERT_TRUE(r);
  // Compares pointers: without the key the very same mapping comes back, so a pipe can go on with
  // it.
  EXPECT_EQ(r->get(), without.get());
}

TEST(TeeMatchedFilter, RunsOnEverySelectedNode) {
  // The middle list element has no "patch" key and must be skipped without an error, which leaves
  // a and b.
  auto doc = Doc("spec:\n  patches:\n  - patch: a\n  - targetRef: {}\n  - patch: b\n  tasks:\n  - x\n  - y\n");
  std::vector<std::string> seen;
  // Returns the node it records, so the filter has no effect on the document.
  kyaml::NodeFn record = [&seen](const kyaml::NodePtr& n) -> platform::core::Result<kyaml::NodePtr> {
    seen.emplace_back(n->value.view());
    return n;
  };
  // The selector picks elements that have the key, and the last step then goes from each element
  // to its value.
  auto r = TeeMatchedFilter{.path = {"spec", "patches", "[patch=]", "patch"}, .filters = {record}}.Filter(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get(), doc.get());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  seen.clear();
  ASSERT_TRUE((TeeMatchedFilter{.path = {"spec", "tasks", "[=]"}, .filters = {record}}.Filter(doc)));
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
  seen.clear();
  // The missing key ends the walk before the list selector is reached.
  ASSERT_TRUE((TeeMatchedFilter{.path = {"spec", "none", "[=]"}, .filters = {record}}.Filter(doc)));
  EXPECT_TRUE(seen.empty());
}

TEST(MigrateMetadataFilter, MovesLegacyKeysOnly) {
  std::string legacy = LegacyPrefix();
  // Covers three things that must stay: a key without the legacy prefix, a legacy key whose value
  // is null, and a value that itself begins with the legacy prefix.
  auto doc = Doc("metadata:\n  labels:\n    " + legacy + "experiment: e\n    app: web\n    " + legacy +
                 "empty: null\n  annotations:\n    " + legacy + "note: " + legacy + "value\n");
  ASSERT_TRUE(MigrateMetadataFilter{}.Filter(doc));
  EXPECT_EQ(Text(doc), "metadata:\n  labels:\n    " + CurrentPrefix() + "experiment: e\n    app: web\n    " + legacy +
                           "empty: null\n  annotations:\n    " + CurrentPrefix() + "note: " + legacy + "value\n");
  // A document without metadata passes through without an error and unchanged.
  auto bare = Doc("kind: X\n");
  ASSERT_TRUE(MigrateMetadataFilter{}.Filter(bare));
  EXPECT_EQ(Text(bare), "kind: X\n");
}

}  // namespace
}  // namespace benchvale_controller::vlio
