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
    NodeRef doc = arena->NewNode();
    std::vector<NodeRef> items;
    for (int i = 0; i < 200; i++) {
      NodeRef n = arena->NewNode();
      arena->SetText(n->value, "value number " + std::to_string(i));
      n->tag = "!!str";
      items.push_back(n);
    }
    NodeRef seq = arena->NewNode();
    seq->kind = Kind::kSequence;
    arena->SetContent(seq->content, items.data(), items.size());
    kept = seq->content[150];
    arena->SetContent(doc->content, &seq, 1);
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

// A child is one word in its parent's list and owns its node as a NodePtr
// would, whatever made the node: the reader's arena, Make*, DeepCopy or
// std::make_shared. Children are shared, moved between trees and lists,
// put under nodes that are put back in their own document, and outlive the
// documents they came from; the sanitizers watch for use after free and
// for leaks.
TEST(Arena, ChildrenOwnTheirNodesWhereverTheyGo) {
  EXPECT_EQ(sizeof(NodeRef), 8u);
  NodePtr other = MakeMapping();
  NodePtr made = std::make_shared<Node>();
  made->value = "made with make_shared, on its own";
  NodeRef kept;
  {
    auto doc = Read("a: {x: one value longer than a field}\nb: [1, 2]\nc: three\n");
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    NodePtr map = (*doc)->content[0];
    // A copy of a child, a NodePtr of it and the child itself are one node.
    kept = map->content[1];
    NodePtr shared = map->content[1];
    EXPECT_EQ(kept, shared);
    EXPECT_EQ(kept.get(), map->content[1].get());
    // Wrapped in a node of the heap that goes back into its own document.
    NodePtr wrap = MakeSequence();
    wrap->content.push_back(map->content[3]);
    wrap->content.push_back(made);
    map->content[3] = wrap;
    // A subtree moved to another tree, and one of the other tree's nodes
    // moved in.
    other->content.push_back(std::move(map->content[4]));
    other->content.push_back(map->content[5]);
    map->content[5] = MakeScalar("replaced");
    EXPECT_EQ(map->content[4], nullptr);
    // Moved out of a list into a NodePtr and back.
    NodePtr taken = std::move(map->content[0]);
    EXPECT_EQ(map->content[0], nullptr);
    map->content[0] = std::move(taken);
    EXPECT_EQ(map->content[0]->value, "a");
    EXPECT_EQ(map->content[3]->content[0]->content.size(), 2u);
    EXPECT_EQ(map->content[3]->content[1]->value, "made with make_shared, on its own");
  }
  EXPECT_EQ(kept->content[1]->value, "one value longer than a field");
  ASSERT_EQ(other->content.size(), 2u);
  EXPECT_EQ(other->content[0]->value, "c");
  EXPECT_EQ(other->content[1]->value, "three");
  EXPECT_EQ(made.use_count(), 1);
  // A standalone copy of a child, a move, a reset.
  NodeRef copy = kept;
  NodeRef moved = std::move(kept);
  EXPECT_FALSE(kept);
  EXPECT_EQ(copy, moved);
  moved.reset();
  EXPECT_EQ(copy->content[0]->value, "x");
}

// A deep copy owns its nodes and texts: it stays whole when the document
// it was made from goes, and its aliases point into it.
TEST(Arena, DeepCopyOutlivesItsSource) {
  NodePtr copy;
  {
    auto doc = Read("base: &b {x: a value longer than a field}\nuse: *b\n");
    ASSERT_TRUE(doc.has_value());
    copy = DeepCopy(**doc);
  }
  const Node& map = *copy->content[0];
  EXPECT_EQ(map.content[1]->content[1]->value, "a value longer than a field");
  EXPECT_EQ(map.content[3]->alias, map.content[1].get());
  EXPECT_EQ(map.content[1]->anchor, "b");
}

// Documents read one after another share arenas, of one stream or of files
// read by one reader after another: a document kept stays whole while the
// others of its arena go, after its text and its reader are gone, and
// when it is let go on another thread.
TEST(Arena, DocumentsSharingAnArenaOutliveTheRest) {
  auto doc = [](int i) {
    return "k" + std::to_string(i) + ": [a value longer than a field " + std::to_string(i) + ", x] # c\n";
  };
  std::vector<std::pair<int, NodePtr>> kept;
  {
    std::string text;
    // Enough for several arenas, so that some documents start a new one.
    for (int i = 0; i < 8000; i++) text += doc(i) + "---\n";
    Reader r(text);
    for (int i = 0;; i++) {
      auto d = r.Next();
      ASSERT_TRUE(d.has_value()) << d.error().Message();
      if (!*d) break;
      if (i % 997 == 0) kept.emplace_back(i, std::move(*d));
    }
  }
  for (int i = 0; i < 300; i++) {
    std::string file = doc(i);
    Reader r(file);
    auto d = r.Next();
    ASSERT_TRUE(d.has_value() && *d) << i;
    if (i % 50 == 0) kept.emplace_back(i, std::move(*d));
  }
  std::thread([gone = std::move(kept.front().second)]() mutable { gone.reset(); }).join();
  kept.erase(kept.begin());
  ASSERT_EQ(kept.size(), 14u);
  for (const auto& [i, d] : kept) {
    const Node& map = *d->content[0];
    EXPECT_EQ(map.content[0]->value, "k" + std::to_string(i));
    EXPECT_EQ(map.content[1]->content[0]->value, "a value longer than a field " + std::to_string(i));
    EXPECT_EQ(Write(*d), Write(**Read(doc(i)))) << i;
  }
}

// Threads copy, convert and release the children of one document at once,
// while the document itself is let go.
TEST(Arena, ChildrenSharedAcrossThreads) {
  std::string text;
  for (int i = 0; i < 200; i++) text += "k" + std::to_string(i) + ": [a, b, a value longer than a field]\n";
  auto doc = Read(text);
  ASSERT_TRUE(doc.has_value());
  NodePtr map = (*doc)->content[0];
  doc->reset();
  std::vector<NodeList> lists(4);
  std::vector<std::thread> threads;
  for (NodeList& mine : lists) {
    threads.emplace_back([&mine, map] {
      for (int round = 0; round < 20; round++) {
        NodeList copies = map->content;
        for (const NodeRef& c : copies) {
          NodePtr p = c;
          mine.push_back(p->content.empty() ? c : p->content.back());
        }
        if (round + 1 < 20) mine.clear();
      }
    });
  }
  map.reset();
  for (auto& t : threads) t.join();
  for (const NodeList& mine : lists) {
    ASSERT_EQ(mine.size(), 400u);
    EXPECT_EQ(mine[1]->value, "a value longer than a field");
    EXPECT_EQ(mine[398]->value, "k199");
  }
}

}  // namespace
}  // namespace platform::yaml
