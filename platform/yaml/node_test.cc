#include "platform/yaml/node.h"

#include <gtest/gtest.h>

#include "platform/yaml/reader.h"

namespace platform::yaml {
namespace {

TEST(Node, DeepCopyKeepsSharingAndRelinksAliases) {
  auto doc = Read("base: &b {x: 1}\nuse: *b\n");
  ASSERT_TRUE(doc.has_value());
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
  EXPECT_EQ(cmap.content[3]->alias, cmap.content[1].get());  // into the copy
  EXPECT_NE(cmap.content[1].get(), map.content[1].get());
  const Node& clist = *cmap.content[5];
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
      {"12", 0, "!!int"},   {"12", kDoubleQuotedStyle, "!!str"}, {"1.5", 0, "!!float"},
      {"true", 0, "!!bool"}, {"~", 0, "!!null"},                  {"yes", 0, "!!str"},
      {"2001-12-14", 0, "!!timestamp"}, {"<<", 0, "!!merge"},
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

}  // namespace
}  // namespace platform::yaml
