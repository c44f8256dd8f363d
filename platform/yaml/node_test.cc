/*
 * Pins down what callers of nodes rely on: a deep copy stands alone, tags resolve from value and
 * style, and a child can be moved over its own parent. The child list is checked by running the
 * same steps on it and on a std::vector of NodePtr, then comparing the two. Node equality here
 * means the same address, not the same text, so sharing and copying can be told apart.
 */
#include "platform/yaml/node.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/yaml/reader.h"

namespace platform::yaml {
namespace {

TEST(Node, DeepCopyKeepsSharingAndRelinksAliases) {
  auto doc = Read("base: &b {x: 1}\nuse: *b\n");
  ASSERT_TRUE(doc.has_value());
  // The map holds key, value, key, value: content[1] is the anchored {x: 1} and content[3] the
  // alias to it. The pair pushed below lands at 4 and 5.
  Node& map = *(*doc)->content[0];
  // A child shared by two parents.
  NodePtr shared = MakeScalar("s");
  NodePtr list = MakeSequence();
  list->content = {shared, shared};
  map.content.push_back(MakeScalar("list"));
  map.content.push_back(list);

  NodePtr copy = DeepCopy(**doc);
  const Node& cmap = *copy->content[0];
  ASSERT_NE(&cmap, &map);
  // An alias does not own its target, so one still pointing into the original would dangle once
  // that document is gone.
  EXPECT_EQ(cmap.content[3]->alias, cmap.content[1].get());  // into the copy
  EXPECT_NE(cmap.content[1].get(), map.content[1].get());
  const Node& clist = *cmap.content[5];
  // One node in both slots: a copy that cloned each slot separately would fail here even with
  // equal values.
  EXPECT_EQ(clist.content[0], clist.content[1]);
  EXPECT_NE(clist.content[0], shared);
  // The copy is independent.
  cmap.content[1]->content[1]->value = "2";
  EXPECT_EQ(map.content[1]->content[1]->value, "1");
}

TEST(Node, ShortTagResolvesImplicitTags) {
  struct Case {
    const char* value;
    uint8_t style;
    const char* tag;
  };
  const Case cases[] = {
      {"12", 0, "!!int"},
      {"12", kDoubleQuotedStyle, "!!str"},
      {"1.5", 0, "!!float"},
      {"true", 0, "!!bool"},
      {"~", 0, "!!null"},
      {"yes", 0, "!!str"},
      {"2001-12-14", 0, "!!timestamp"},
      {"<<", 0, "!!merge"},
  };
  for (const auto& c : cases) {
    Node n;
    n.value = c.value;
    n.style = c.style;
    EXPECT_EQ(n.ShortTag(), c.tag) << c.value;
  }
  Node tagged;
  tagged.tag = "tag:yaml.org,2002:int";
  EXPECT_EQ(tagged.ShortTag(), "!!int");
  EXPECT_EQ(tagged.LongTag(), "tag:yaml.org,2002:int");
  EXPECT_EQ(MakeMapping()->ShortTag(), "!!map");
}

TEST(Node, RarelySetFieldsCopyWithTheNode) {
  Node target;
  Node n;
  EXPECT_TRUE(n.IsZero());
  n.head_comment = "# above";
  n.line_comment = "# beside";
  n.foot_comment += "# below";
  n.foot_comment += "\n# and more";
  n.anchor = "a";
  n.alias = &target;
  EXPECT_FALSE(n.IsZero());
  // Copied before the source is changed, so the checks below fail if the two nodes share storage
  // for these fields.
  Node copy = n;
  n.head_comment = "";
  n.anchor.clear();
  n.alias = nullptr;
  EXPECT_EQ(copy.head_comment, "# above");
  EXPECT_EQ(copy.line_comment, "# beside");
  EXPECT_EQ(copy.foot_comment, "# below\n# and more");
  EXPECT_EQ(copy.anchor, "a");
  EXPECT_EQ(copy.alias, &target);
  EXPECT_TRUE(n.head_comment.empty());
  EXPECT_TRUE(n.anchor.empty());
  EXPECT_EQ(n.alias, nullptr);
  // Source and target are fields of one node, so the text must survive the write to its neighbour.
  copy.line_comment = copy.foot_comment;
  EXPECT_EQ(copy.line_comment, copy.foot_comment);
  Node moved = std::move(copy);
  EXPECT_EQ(moved.head_comment, "# above");
  // Setting nothing on a fresh node makes no room for it.
  Node plain;
  plain.head_comment = "";
  plain.alias = nullptr;
  EXPECT_EQ(plain.alias.word, 0u);
  EXPECT_LE(sizeof(Node), 40u);
}

TEST(Node, AssigningAChildOverItsParentKeepsIt) {
  NodePtr map = MakeMapping();
  // The map owns the child it is about to be overwritten with. Releasing the old children before
  // the child's fields are taken would destroy the source halfway through.
  map->content = {MakeScalar("k"), MakeScalar("a value long enough for a block")};
  map->content[1]->head_comment = "# note";
  *map = std::move(*map->content[1]);
  EXPECT_EQ(map->kind, Kind::kScalar);
  EXPECT_EQ(map->value, "a value long enough for a block");
  EXPECT_EQ(map->head_comment, "# note");
  EXPECT_TRUE(map->content.empty());
}

// The child list behaves as a vector of the same operations would.
TEST(NodeList, MatchesAVector) {
  std::vector<NodePtr> pool;
  // Nodes that count their holders and nodes of std::make_shared, which a
  // list holds through a NodePtr of its own.
  for (int i = 0; i < 12; i++) {
    // Indexes 0, 3, 6 and 9 come from std::make_shared, the rest from MakeScalar, so every case
    // below mixes both kinds.
    pool.push_back(i % 3 ? MakeScalar(std::to_string(i)) : std::make_shared<Node>());
    pool.back()->value = std::to_string(i);
  }
  using Op = std::function<void(NodeList&, std::vector<NodePtr>&)>;
  const std::pair<const char*, std::vector<Op>> cases[] = {
      {"push", {[&](auto& l, auto& v) {
         // Nine pushes take the capacity through 4, 8 and 16, so elements move between blocks
         // twice.
         for (int i = 0; i < 9; i++) l.push_back(pool[i]), v.push_back(pool[i]);
       }}},
      {"insert front and middle",
       {[&](auto& l, auto& v) {
          l = {pool[0], pool[1]};
          v = {pool[0], pool[1]};
        },
        [&](auto& l, auto& v) {
          l.insert(l.begin(), pool[2]);
          v.insert(v.begin(), pool[2]);
        },
        [&](auto& l, auto& v) {
          l.insert(l.begin() + 1, pool.begin() + 3, pool.begin() + 8);
          v.insert(v.begin() + 1, pool.begin() + 3, pool.begin() + 8);
        }}},
      {"insert own items",
       {[&](auto& l, auto& v) {
          l = {pool[0], pool[1], pool[2]};
          v = {pool[0], pool[1], pool[2]};
        },
        [&](auto& l, auto& v) {
          // The list grows from 3 to 6 and frees the block these iterators point into, so it has
          // to copy the items first. std::vector forbids such a call, hence the expected value
          // written out.
          l.insert(l.end(), l.begin(), l.end());
          v = {pool[0], pool[1], pool[2], pool[0], pool[1], pool[2]};
        }}},
      {"erase",
       {[&](auto& l, auto& v) {
          l = pool;
          v = pool;
        },
        [&](auto& l, auto& v) {
          l.erase(l.begin() + 2);
          v.erase(v.begin() + 2);
        },
        [&](auto& l, auto& v) {
          // Index 2 is already gone, so this removes 1, 3, 4 and 5 and leaves 0 followed by 6 to
          // 11.
          l.erase(l.begin() + 1, l.begin() + 5);
          v.erase(v.begin() + 1, v.begin() + 5);
        },
        [&](auto& l, auto& v) {
          l.erase(l.end() - 1);
          v.erase(v.end() - 1);
        }}},
      {"erase_if",
       {[&](auto& l, auto& v) {
          l = pool;
          v = pool;
        },
        [&](auto& l, auto& v) {
          auto odd = [](const NodePtr& n) { return (n->value.back() - '0') % 2 == 1; };
          erase_if(l, odd);
          std::erase_if(v, odd);
        }}},
      {"resize and pop",
       {[&](auto& l, auto& v) {
          l = pool;
          v = pool;
        },
        [&](auto& l, auto& v) {
          l.resize(4);
          v.resize(4);
        },
        [&](auto& l, auto& v) {
          l.pop_back();
          v.pop_back();
        },
        [&](auto& l, auto& v) {
          // Growing from 3 to 6 adds three null children, which must compare equal to the vector's
          // null pointers.
          l.resize(6);
          v.resize(6);
        }}},
      {"clear and reuse",
       {[&](auto& l, auto& v) {
          l = pool;
          v = pool;
        },
        [&](auto& l, auto& v) {
          // Clearing also gives up the block, so the next append starts again from no capacity.
          l.clear();
          v.clear();
        },
        [&](auto& l, auto& v) {
          l.emplace_back(pool[3]);
          v.emplace_back(pool[3]);
        }}},
  };
  for (const auto& [name, ops] : cases) {
    NodeList l;
    std::vector<NodePtr> v;
    // The steps of a case run in order on the same pair, each starting from what the last one
    // left.
    for (const Op& op : ops) op(l, v);
    EXPECT_EQ(std::vector<NodePtr>(l), v) << name;
    NodeList copy = l;
    NodeList moved = std::move(copy);
    EXPECT_EQ(std::vector<NodePtr>(moved), v) << name;
  }
  EXPECT_EQ(sizeof(NodeList), 8u);
}

}  // namespace
}  // namespace platform::yaml
