// Storage for the nodes, texts and child lists a reader builds: a few large
// blocks instead of one allocation for each. Documents read one after
// another share an arena until it has taken kShared bytes, so that small
// documents (or files) leave no half-used blocks behind each.
//
// A node made here counts its holders (the NodeRefs in its parents' lists
// and the NodePtrs handed out for it) and is destroyed when the last lets
// go; every live node holds the arena, whose memory goes when its last node
// goes (and its builder lets go). So a node kept after its document, moved
// into another tree or pointed at by an alias never outlives its storage.
// Texts and child lists placed here belong to the node they are set on;
// copying or moving them anywhere else makes a copy of their own. Only the
// builder's thread places things; nodes may be released on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/yaml/node.h"

namespace platform::yaml {

// How much storage a document takes per byte of its text, learned from one
// document to the next of a stream.
struct ArenaSizing {
  double node_bytes = 4.8;
  double text_bytes = 1.5;
};

class Arena {
 public:
  struct Release {
    void operator()(Arena* arena) const { arena->Drop(1 + std::exchange(arena->spare_holds_, 0)); }
  };
  using Hold = std::unique_ptr<Arena, Release>;

  using Sizing = ArenaSizing;
  // The builder's hold on a fresh arena. Given the text from the start of
  // a document on, its first blocks are sized for that document (up to the
  // next "---" line), so that one that is small takes little more than its
  // nodes need, and later blocks start small again.
  static Hold Make(std::string_view text = {}, const Sizing& sizing = {});
  // What the arena has placed so far, to learn from.
  struct Usage {
    size_t node_bytes = 0, text_bytes = 0;
  };
  Usage Used() const { return {node_bytes_, text_bytes_}; }
  // Updates sizing from a document of text_size bytes, placed here since
  // the arena had placed before.
  void Learn(Sizing& sizing, size_t text_size, Usage before) const;

  // Past the bytes documents share: the next document takes a fresh arena,
  // and the one being read takes small blocks, so little goes unused.
  static constexpr size_t kShared = 1 << 20;
  bool Full() const { return reserved_ >= kShared; }

  // A node stored here, held by the result.
  NodeRef NewNode();
  // Sets field to s, placing a text longer than the field holds here.
  void SetText(Text& field, std::string_view s);
  // Sets list to the n nodes at items (moved from), in a block placed here.
  void SetContent(NodeList& list, NodeRef* items, size_t n);

  // The bytes the arena has taken from the system.
  size_t Reserved() const { return reserved_; }

  // Node storage comes in pages of this size and alignment, each starting
  // with the arena it belongs to, so that a node's memory finds its arena.
  static constexpr size_t kPage = 1024;

  // Destroys a node stored in an arena, once nothing holds it.
  static void Dispose(Node* n) noexcept;

 private:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void Drop(size_t n = 1) noexcept {
    if (holds_.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }
  char* Take(size_t bytes, size_t align);
  void* TakeNode();
  void NewPages();

  // The builder's hold, one for each live node, and spare_holds_ counted
  // ahead for nodes still to be placed, which the builder gives back.
  std::atomic<size_t> holds_{1};
  size_t spare_holds_ = 0;
  char* page_at_ = nullptr;  // the next free byte of the current node page
  char* page_end_ = nullptr;
  char* pages_end_ = nullptr;  // the end of the current run of pages
  size_t first_pages_ = 0;     // the size of the first run of pages, then 0
  size_t next_pages_ = 1;
  char* at_ = nullptr;  // the next free byte of the current text block
  char* end_ = nullptr;
  size_t first_block_ = 0;  // the size of the first text block, then 0
  size_t next_block_ = 256;
  size_t reserved_ = 0;
  size_t node_bytes_ = 0;  // placed, page headers included
  size_t text_bytes_ = 0;
  std::vector<void*> page_runs_;  // from aligned allocation
  std::vector<void*> blocks_;     // from operator new
};

}  // namespace platform::yaml
