/*
 * Checks reading, metadata, path lookup, annotations, JSON output and merging on small YAML texts.
 * Most tests parse a text into a tree through One, run one operation on it, and compare the tree
 * written back by Text with an exact string, so key order, comments and styles are checked along
 * with values. The stream tests call ReadStream themselves, as they need its options, its errors
 * or several resources. Two kinds of hostile shape recur: aliases that multiply and nesting
 * thousands of levels deep.
 */
#include <gtest/gtest.h>

#include "platform/kyaml/kio.h"
#include "platform/kyaml/merge.h"
#include "platform/kyaml/rnode.h"
#include "platform/kyaml/stream.h"
#include "platform/yaml/writer.h"

namespace platform::kyaml {
namespace {

// The text must hold exactly one resource. The checks are EXPECT because gtest's ASSERT macros
// return without a value and so need a void function. Index annotations are off so that the tree
// holds only what the text says.
NodePtr One(std::string_view text) {
  auto nodes = ReadStream(text, {.index_annotations = false});
  EXPECT_TRUE(nodes.has_value()) << nodes.error().Message();
  EXPECT_EQ(nodes->size(), 1u);
  return nodes->at(0);
}

// Items of block lists are written at the column of their parent key, which is the layout the
// expected strings use.
std::string Text(const Node& n) { return yaml::Write(n, {.indent_sequences = false}); }

TEST(StreamTest, UnwrapsListsAndAnnotatesPositionAndPath) {
  // The List gives a and b, the empty document between the two separators gives nothing, and the
  // Service gives c, so three nodes come back.
  auto nodes = ReadStream(R"(apiVersion: v1
kind: List
items:
- {apiVersion: v1, kind: ConfigMap, metadata: {name: a}}
- apiVersion: v1
  kind: ConfigMap
  metadata: {name: b}
---
---
apiVersion: v1
kind: Service
metadata:
  name: c
)",
                          {.path = "dir/app.yaml"});
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  ASSERT_EQ(nodes->size(), 3u);
  const char* names[] = {"a", "b", "c"};
  // Positions count resources across the whole stream: c gets 2 although it stands alone in its
  // document. Each position and path is stored under both the current and the legacy annotation
  // key.
  for (size_t i = 0; i < 3; i++) {
    auto meta = GetMeta(*nodes->at(i));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->name, names[i]);
    EXPECT_EQ(meta->annotations[std::string(kIndexAnnotation)], std::to_string(i));
    EXPECT_EQ(meta->annotations[std::string(kLegacyIndexAnnotation)], std::to_string(i));
    EXPECT_EQ(meta->annotations[std::string(kPathAnnotation)], "dir/app.yaml");
    EXPECT_EQ(meta->annotations[std::string(kLegacyPathAnnotation)], "dir/app.yaml");
  }
  // Writing for people drops what the reader added, and only that.
  EXPECT_EQ(WriteStream({nodes->at(2)}), "apiVersion: v1\nkind: Service\nmetadata:\n  name: c\n");
  // The annotations are left out of the written text only; the node passed to WriteStream still
  // has them.
  EXPECT_FALSE(GetAnnotation(*nodes->at(2), kIndexAnnotation).empty());
}

TEST(StreamTest, RefusesBadListItemsAndRunawayAliases) {
  // A null item is an error, not an item to skip.
  auto null_item = ReadStream("kind: List\nitems:\n- null\n");
  ASSERT_FALSE(null_item.has_value());
  EXPECT_NE(null_item.error().Message().find("must be a mapping"), std::string::npos);

  // Nine levels of ten aliases each: a billion nodes if copied blindly.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line lists the previous anchor ten times: a holds 10 scalars, b stands for 100, c for
  // 1000, and i for 10 to the 9th.
  for (char c = 'b'; c <= 'i'; c++) {
    std::string prev(1, char(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; i++) bomb += (i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  auto expanded = ReadStream(bomb, {.expand_aliases = true});
  ASSERT_FALSE(expanded.has_value());
  EXPECT_NE(expanded.error().Message().find("aliases expand beyond"), std::string::npos);

  // Within bounds, the alias becomes a copy of its target, and the anchor is gone from the output
  // too.
  auto small = ReadStream("kind: X\nbase: &b {k: v}\nuse: *b\n", {.index_annotations = false, .expand_aliases = true});
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(Text(*small->at(0)), "kind: X\nbase: {k: v}\nuse: {k: v}\n");
}

TEST(StreamTest, BudgetCapsNodesAcrossReads) {
  // Both reads draw on one budget through the pointer in options. Counting mappings, keys and
  // values, the first text has 7 nodes and the second 13: either fits in 19 alone, but together
  // they make 20, so the second read must fail.
  NodeBudget budget(19);
  StreamOptions options{.index_annotations = false, .budget = &budget};
  ASSERT_TRUE(ReadStream("kind: A\nmetadata: {name: a}\n", options).has_value());
  auto second = ReadStream("kind: B\nmetadata: {name: b, namespace: n, labels: {x: y}}\n", options);
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().Message().find("limit of 19"), std::string::npos);
}

TEST(RNodeTest, MetaFieldsAndErrors) {
  auto meta =
      GetMeta(*One("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: w, namespace: n, labels: {a: b}}\n"));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->api_version, "apps/v1");
  EXPECT_EQ(meta->kind, "Deployment");
  EXPECT_EQ(meta->namespace_, "n");
  EXPECT_EQ(meta->labels["a"], "b");

  // Absent metadata has its own error value, which callers can test for with core::Is instead of
  // matching the message.
  auto none = GetMeta(*One("spec: {}\n"));
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(core::Is(none.error(), kErrMissingMetadata));
  EXPECT_FALSE(GetMeta(*One("kind: [a]\n")).has_value());
}

// A slash inside brackets does not split. Brackets with an equals sign are kept, since they select
// a list element; brackets without one are stripped, which lets a key such as example.com/key be a
// single step. An unclosed bracket is ordinary text, and an empty step is kept.
TEST(RNodeTest, SplitPathAndLookup) {
  struct Case {
    std::string path;
    std::vector<std::string> steps;
  } cases[] = {
      {"spec/template", {"spec", "template"}},
      {"a//b", {"a", "", "b"}},
      {"containers/[name=a/b]/image", {"containers", "[name=a/b]", "image"}},
      {"annotations/[example.com/key]", {"annotations", "example.com/key"}},
      {"[unterminated/x", {"[unterminated", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPath(c.path), c.steps) << c.path;

  NodePtr pod = One(R"(kind: Pod
spec:
  containers:
  - name: a
    image: one
  - name: b/c
    image: two
    args: [x, y]
)");
  // The trailing underscore matters: a local struct called Lookup would hide the function called
  // below. The paths select list elements by field value, by zero-based index, or, as in [=y], by
  // the scalar itself; a miss at any step gives null.
  struct Lookup_ {
    std::string path;
    const char* want;  // null: not found
  } lookups[] = {
      {"spec/containers/[name=b/c]/image", "two"},
      {"spec/containers/0/image", "one"},
      {"spec/containers/[name=b/c]/args/[=y]", "y"},
      {"spec/containers/[name=z]/image", nullptr},
      {"spec/containers/7", nullptr},
      {"spec/missing", nullptr},
  };
  for (const auto& l : lookups) {
    Node* n = Lookup(*pod, SplitPath(l.path));
    if (l.want == nullptr) {
      EXPECT_EQ(n, nullptr) << l.path;
    } else {
      ASSERT_NE(n, nullptr) << l.path;
      EXPECT_EQ(n->value, l.want) << l.path;
    }
  }
}

TEST(RNodeTest, AnnotationsAndClearing) {
  NodePtr n = One("kind: A\n");
  // A Status converts to true when it holds an error, so ASSERT_FALSE means success here.
  ASSERT_FALSE(SetAnnotation(*n, "x", "0"));
  EXPECT_EQ(Text(*n), "kind: A\nmetadata:\n  annotations:\n    x: \"0\"\n");
  // Removing the last annotation and then clearing also takes away the metadata mapping that
  // SetAnnotation had to create, which returns the node to its first form.
  RemoveAnnotation(*n, "x");
  ClearEmptyAnnotations(*n);
  EXPECT_EQ(Text(*n), "kind: A\n");
  // The quoted 2 stays a string in JSON, while plain 1 and 1.5 become numbers.
  EXPECT_EQ(*ToJSON(*One("a: [1, true, null, '2', x, 1.5]\nb: {c: d}\n")),
            R"({"a":[1,true,null,"2","x",1.5],"b":{"c":"d"}})");
}

// Setting annotations at once, and writing without some, give what the one
// at a time forms give, on the shapes a manifest's metadata may have.
TEST(RNodeTest, AnnotationsAtOnceAsOneAtATime) {
  static const yaml::StaticText kA("internal.example.com/annotation-a"), kB("b");
  // The shapes include absent and null metadata, duplicate keys at both levels, comments, and
  // lists where a mapping is needed, which may fail but must fail alike in both forms.
  const char* cases[] = {
      "kind: A\n",
      "kind: A\nmetadata:\n",
      "kind: A\nmetadata: {name: x}\n",
      "kind: A\nmetadata: {annotations: {b: old, c: d}}\n",
      "kind: A\nmetadata: {annotations: {b: 1, b: 2, internal.example.com/annotation-a: 3}}\n",
      "kind: A\nmetadata: {annotations: {}, labels: {x: y}}\n",
      "# head\nkind: A # kind\nmetadata: # meta\n  annotations:\n    c: d\n",
      "kind: A\nmetadata: {annotations: [x]}\n",
      "kind: A\nmetadata: [x]\n",
      "kind: A\nmetadata: {name: x}\nmetadata: {annotations: {b: 1}}\n",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // Parsed twice so that the two trees share no nodes.
    NodePtr at_once = One(c), in_turn = One(c);
    const AnnotationValue values[] = {{kA, "path/a.yaml"}, {kB, "7"}};
    core::Status err = SetAnnotations(*at_once, values);
    core::Status want = SetAnnotation(*in_turn, kA.view(), "path/a.yaml");
    // The second key is set only if the first succeeded, so want holds the first error, to be
    // compared with the one SetAnnotations returns.
    if (!want) want = SetAnnotation(*in_turn, kB.view(), "7");
    ASSERT_EQ(bool(err), bool(want));
    if (err) {
      EXPECT_EQ(err.Message(), want.Message());
      continue;
    }
    EXPECT_EQ(Text(*at_once), Text(*in_turn));

    // Both keys, one key named twice, a key that was not set here, and an absent one. The first
    // entry spells out its type because the element type of the braced list is deduced from it.
    for (std::vector<std::string_view> keys :
         {std::vector<std::string_view>{kA.view(), kB.view()}, {"b", "b"}, {"c"}, {"none"}}) {
      // WithoutAnnotations must leave its source as it was, which the last check compares with
      // this text. The removal by hand works on a deep copy for the same reason: at_once serves
      // the next key list too.
      const std::string before = Text(*at_once);
      NodePtr written = WithoutAnnotations(at_once, keys);
      NodePtr removed = yaml::DeepCopy(*at_once);
      for (std::string_view k : keys) RemoveAnnotation(*removed, k);
      ClearEmptyAnnotations(*removed);
      EXPECT_EQ(Text(*written), Text(*removed));
      EXPECT_EQ(Text(*at_once), before);
    }
  }
}

// Aliases are written out as copies of what they name, within bounds: a
// node that contains itself, or aliases of aliases that would repeat a
// small document into gigabytes, fail instead.
TEST(RNodeTest, JSONOfAliases) {
  // From a0 with 10 scalars to a8, which stands for 10 to the 9th. One does not ask for alias
  // expansion, so the limit is met in ToJSON and not while reading.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; i++) {
    std::string prev = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int j = 1; j < 10; j++) bomb += ", " + prev;
    bomb += "]\n";
  }
  struct Case {
    std::string yaml, json, error;
  } cases[] = {
      {"a: &x {b: 1}\nc: *x\nd: [*x, *x]\n", R"({"a":{"b":1},"c":{"b":1},"d":[{"b":1},{"b":1}]})", ""},
      {"a: &a [1, *a]\n", "", "yaml: anchor 'a' value contains itself"},
      {bomb, "", "yaml: aliases expand beyond 100000 nodes"},
  };
  for (const Case& c : cases) {
    auto json = ToJSON(*One(c.yaml));
    if (c.error.empty()) {
      ASSERT_TRUE(json) << json.error().Message();
      EXPECT_EQ(*json, c.json);
    } else {
      ASSERT_FALSE(json) << c.yaml;
      EXPECT_EQ(json.error().Message(), c.error);
    }
  }
}

TEST(MergeTest, MergesByKubernetesMergeKeys) {
  NodePtr dest = One(R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: w
  labels: {drop: me, keep: me}
spec:
  template:
    spec:
      containers:
      - name: a # first
        image: one
      - name: b
        image: two
      volumes: [{name: v}]
)");
  NodePtr patch = One(R"(metadata:
  labels: {drop: null, add: x}
spec:
  template:
    spec:
      containers:
      - name: b
        image: three
      - name: c
        image: new
      - {name: a, $patch: delete}
      volumes: [{name: w}]
)");
  // In containers, b is merged where it stands, a is deleted, and c, which only the patch has,
  // goes to the front. In volumes, w and v have different names, so both stay, with w first.
  auto merged = Merge(dest, *patch, {.prepend = true});
  ASSERT_TRUE(merged.has_value()) << merged.error().Message();
  EXPECT_EQ(merged->get(), dest.get());
  EXPECT_EQ(Text(*dest), R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: w
  labels: {keep: me, add: x}
spec:
  template:
    spec:
      containers:
      - name: c
        image: new
      - name: b
        image: three
      volumes: [{name: w}, {name: v}]
)");

  // Lists the schema does not key are replaced; an unknown kind merges maps only.
  NodePtr other = One("kind: Foo\nlist: [1, 2]\nmap: {a: 1}\n");
  ASSERT_TRUE(Merge(other, *One("list: [3]\nmap: {b: 2}\n")).has_value());
  EXPECT_EQ(Text(*other), "kind: Foo\nlist: [3]\nmap: {a: 1, b: 2}\n");

  // Without a name, the patch's container cannot be matched to any element, so the merge fails
  // instead of adding it.
  auto missing_key = Merge(One("apiVersion: v1\nkind: Pod\nspec: {containers: [{name: a}]}\n"),
                           *One("spec: {containers: [{image: x}]}\n"));
  ASSERT_FALSE(missing_key.has_value());
  EXPECT_NE(missing_key.error().Message().find("does not contain declared merge key: name"), std::string::npos);
}

}  // namespace
}  // namespace platform::kyaml

namespace platform::kyaml {
namespace {

// JSON is written from trees as deep as the reader takes, and deeper once
// output wraps them in more (a List's items), without running out of stack.
TEST(RNodeTest, JSONOfDeepNesting) {
  // Both texts nest kLimit levels: 9999 mappings and the list inside them.
  constexpr int kLimit = 10000;
  for (bool flow : {true, false}) {
    std::string text;
    if (flow) {
      for (int i = 0; i < kLimit - 1; i++) text += "{a: ";
      text += "[1]" + std::string(kLimit - 1, '}') + "\n";
    } else {
      // The indent grows by two per level, so the block text holds about 100 million spaces,
      // against some 60 thousand characters for the flow form.
      for (int i = 0; i < kLimit - 1; i++) text += std::string(size_t(2 * i), ' ') + "a:\n";
      text += std::string(size_t(2 * (kLimit - 1)), ' ') + "- 1\n";
    }
    NodePtr deep = One(text);
    std::string want;
    for (int i = 0; i < kLimit - 1; i++) want += R"({"a":)";
    want += "[1]" + std::string(kLimit - 1, '}');
    auto json = ToJSON(*deep);
    ASSERT_TRUE(json) << json.error().Message();
    // Compared as a bool so that a failure prints 40 characters and not two very long strings.
    EXPECT_TRUE(*json == want) << json->substr(0, 40);

    auto list = One("kind: Box\nitems: []\n");
    // Content alternates keys and values, so index 3 is the value of items.
    list->content[3]->content.push_back(deep);
    json = ToJSON(*list, "  ");
    ASSERT_TRUE(json) << json.error().Message();
    // The wrapping mapping and its list add two levels, which puts the 1 at depth 10002, behind
    // 20004 spaces.
    EXPECT_NE(json->find("[\n" + std::string(size_t(2 * (kLimit + 2)), ' ') + "1\n"), std::string::npos) << flow;
  }
}

}  // namespace
}  // namespace platform::kyaml
