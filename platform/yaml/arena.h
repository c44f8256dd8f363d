// Storage for the nodes, texts and child lists a reader builds for one
// document: a few large blocks instead of one allocation for each.
//
// Every node made here is an ordinary NodePtr, shared and freed like any
// other, and holds the arena: the arena's memory goes when its last node
// goes (and its builder lets go), so a node kept after its document, moved
// into another tree or pointed at by an alias never outlives its storage.
// Texts and child lists placed here belong to the node they are set on;
// copying or moving them anywhere else makes a copy of their own. Only the
// builder's thread places things; nodes may be released on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/yaml/node.h"

namespace platform::yaml {

class Arena {
 public:
  struct Release {
    void operator()(Arena* arena) const { arena->Drop(); }
  };
  // The builder's hold on a fresh arena, sized first for about text_size
  // bytes of YAML text, so that a small document takes little more than it
  // needs and a large one grows in large steps.
  using Hold = std::unique_ptr<Arena, Release>;
  static Hold Make(size_t text_size = 0);

  // A node stored here.
  NodePtr NewNode();
  // Sets field to s, placing a text longer than the field holds here.
  void SetText(Text& field, std::string_view s);
  // Sets list to the n nodes at items (moved from), in a block placed here.
  void SetContent(NodeList& list, NodePtr* items, size_t n);

  // The bytes the arena has taken from the system.
  size_t Reserved() const { return reserved_; }

  // Node storage comes in pages of this size and alignment, each starting
  // with the arena it belongs to, so that a node's memory finds its arena.
  static constexpr size_t kPage = 2048;

  // For the node allocator: the storage of one node, and its release.
  void* TakeNode(size_t bytes);
  static void GiveBackNode(void* p);

 private:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void Drop() {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  char* Take(size_t bytes, size_t align);
  void NewPages();

  std::atomic<size_t> holds_{1};
  char* page_at_ = nullptr;  // the next free byte of the current node page
  char* page_end_ = nullptr;
  char* pages_end_ = nullptr;  // the end of the current run of pages
  size_t next_pages_ = 1;
  char* at_ = nullptr;  // the next free byte of the current text block
  char* end_ = nullptr;
  size_t next_block_ = 256;
  size_t reserved_ = 0;
  std::vector<void*> page_runs_;  // from aligned allocation
  std::vector<void*> blocks_;    // from operator new
};

}  // namespace platform::yaml
