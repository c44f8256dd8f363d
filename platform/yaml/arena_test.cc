#include "platform/yaml/arena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

// Nodes outlive the arena's builder and each other in any order; the
// sanitizers watch for use after free and for leaks.
TEST(Arena, NodesKeepTheirStorage) {
  NodePtr kept;
  NodePtr list;
  {
    Arena::Hold arena = Arena::Make();
    NodePtr doc = arena->NewNode();
    std::vector<NodePtr> items;
    for (int i = 0; i < 200; i++) {
      NodePtr n = arena->NewNode();
      arena->SetText(n->value, "value number " + std::to_string(i));
      arena->SetText(n->tag, "!!str");
      items.push_back(n);
    }
    list = arena->NewNode();
    list->kind = Kind::kSequence;
    arena->SetContent(list->content, items.data(), items.size());
    kept = list->content[150];
    arena->SetContent(doc->content, &list, 1);
    list = doc->content[0];
  }
  EXPECT_EQ(kept->value, "value number 150");
  EXPECT_EQ(kept->tag, "!!str");
  ASSERT_EQ(list->content.size(), 200u);
  // Growing a list placed in the arena moves it to a block of its own.
  list->content.push_back(MakeScalar("added"));
  EXPECT_EQ(list->content[0]->value, "value number 0");
  EXPECT_EQ(list->content.back()->value, "added");
  list.reset();
  EXPECT_EQ(kept->value, "value number 150");
}

// Texts and child lists taken out of an arena's nodes into nodes of their
// own stay readable after every node of the arena is gone.
TEST(Arena, WhatMovesOutIsCopied) {
  NodePtr heap = MakeMapping();
  Text text;
  {
    auto doc = Read("key: a value longer than a field\nlist: [one, two, three]\n# foot\n");
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    Node& map = *(*doc)->content[0];
    heap->content = std::move(map.content[3]->content);
    heap->value = std::move(map.content[1]->value);
    text = map.content[1]->value;
    text = std::move(map.content[0]->value);
    Node copy = *(*doc)->content[0];
    heap->content.push_back(copy.content[2]);
  }
  EXPECT_EQ(text, "key");
  EXPECT_EQ(heap->value, "a value longer than a field");
  ASSERT_EQ(heap->content.size(), 4u);
  EXPECT_EQ(heap->content[2]->value, "three");
  EXPECT_EQ(heap->content[3]->value, "list");
}

TEST(Arena, NodesReleasedOnOtherThreads) {
  auto docs = ReadAll("a: [1, 2, 3]\n---\nb: {c: d}\n---\n- x\n- y\n");
  ASSERT_TRUE(docs.has_value());
  std::vector<NodePtr> parts;
  for (const NodePtr& d : *docs) parts.push_back(d->content[0]->content.back());
  std::string want = WriteAll(*docs);
  std::vector<std::thread> threads;
  for (NodePtr& d : *docs) threads.emplace_back([n = std::move(d)]() mutable { n.reset(); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->content.size(), 3u);
  EXPECT_EQ(parts[1]->content[1]->value, "d");
  EXPECT_EQ(parts[2]->value, "y");
}

}  // namespace
}  // namespace platform::yaml
