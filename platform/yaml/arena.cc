#include "platform/yaml/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace platform::yaml {
namespace {

constexpr size_t kPageHeader = 16;  // the owning arena, padded to the alignment nodes get
constexpr size_t kMaxPageRun = 64;  // pages taken at once, at most
constexpr size_t kMaxBlock = 64 * 1024;

size_t RoundUp(size_t n, size_t align) { return (n + align - 1) & ~(align - 1); }

}  // namespace

Arena::Hold Arena::Make(std::string_view text, const Sizing& sizing) {
  Hold arena(new Arena);
  // The document ends at the next line that starts another one (a guess: a
  // block scalar may hold such a line, and then a later block is added).
  // Blocks are no larger than what 64 KB of text needs, so no more is
  // looked at, which keeps a stream of many documents linear.
  text = text.substr(0, 64 * 1024);
  size_t size = text.size();
  for (size_t at = text.find("\n---"); at != std::string_view::npos; at = text.find("\n---", at + 1)) {
    if (at + 4 == text.size() || text[at + 4] == '\n' || text[at + 4] == ' ' || text[at + 4] == '\r' ||
        text[at + 4] == '\t') {
      size = at + 1;
      break;
    }
  }
  // A document larger than the guess gets small blocks after these.
  auto node_bytes = size_t(double(size) * sizing.node_bytes);
  size_t pages = (node_bytes + kPage - kPageHeader - 1) / (kPage - kPageHeader);
  arena->first_pages_ = std::clamp<size_t>(pages, 1, kMaxPageRun);
  arena->first_block_ = std::clamp<size_t>(RoundUp(size_t(double(size) * sizing.text_bytes) + 16, 64), 256, kMaxBlock);
  return arena;
}

void Arena::Learn(Sizing& sizing, size_t text_size, Usage before) const {
  if (text_size == 0) return;
  sizing.node_bytes = double(node_bytes_ - before.node_bytes) / double(text_size);
  sizing.text_bytes = double(text_bytes_ - before.text_bytes) / double(text_size);
}

Arena::~Arena() {
  for (void* run : page_runs_) std::free(run);
  for (void* block : blocks_) ::operator delete(block);
}

NodeRef Arena::NewNode() {
  Node* n = new (TakeNode()) Node;
  n->home_ = Node::kInArena;
  n->holders_.store(1, std::memory_order_relaxed);
  return NodeRef::Adopt(n);
}

void Arena::Dispose(Node* n) noexcept {
  auto page = reinterpret_cast<uintptr_t>(n) & ~uintptr_t(kPage - 1);
  Arena* arena = *reinterpret_cast<Arena**>(page);
  n->~Node();
  arena->Drop();
}

void Arena::NewPages() {
  size_t n = std::exchange(first_pages_, 0);
  if (Full()) {
    n = 1;
  } else if (n == 0) {
    n = next_pages_;
    next_pages_ = std::min(2 * next_pages_, kMaxPageRun);
  }
  void* run = std::aligned_alloc(kPage, n * kPage);
  if (!run) throw std::bad_alloc();
  page_runs_.push_back(run);
  reserved_ += n * kPage;
  page_at_ = static_cast<char*>(run);
  page_end_ = page_at_ + kPage;
  pages_end_ = page_at_ + n * kPage;
}

void* Arena::TakeNode() {
  static_assert(alignof(Node) <= kPageHeader);
  constexpr size_t bytes = sizeof(Node);
  if (size_t(page_end_ - page_at_) < bytes) {
    if (page_end_ == pages_end_) {
      NewPages();
    } else {
      page_at_ = page_end_;
      page_end_ += kPage;
    }
    *reinterpret_cast<Arena**>(page_at_) = this;
    page_at_ += kPageHeader;
    node_bytes_ += kPageHeader;
  }
  node_bytes_ += bytes;
  void* p = page_at_;
  page_at_ += bytes;
  // Holds are counted for a batch of nodes at a time, which saves an
  // atomic operation for each.
  if (spare_holds_ == 0) {
    holds_.fetch_add(64, std::memory_order_relaxed);
    spare_holds_ = 64;
  }
  spare_holds_--;
  return p;
}

char* Arena::Take(size_t bytes, size_t align) {
  uintptr_t at = RoundUp(reinterpret_cast<uintptr_t>(at_), align);
  text_bytes_ += bytes + (at - reinterpret_cast<uintptr_t>(at_));
  if (at_ && at + bytes <= reinterpret_cast<uintptr_t>(end_)) {
    at_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<char*>(at);
  }
  size_t size = std::exchange(first_block_, 0);
  if (Full()) {
    size = 1024;
  } else if (size == 0) {
    size = next_block_;
    next_block_ = std::min(2 * next_block_, kMaxBlock);
  }
  if (bytes > size / 4) {
    // A large text gets a block of its own; the current one stays in use.
    char* own = static_cast<char*>(::operator new(bytes));
    blocks_.push_back(own);
    reserved_ += bytes;
    return own;
  }
  char* block = static_cast<char*>(::operator new(size));
  blocks_.push_back(block);
  reserved_ += size;
  at_ = block + bytes;
  end_ = block + size;
  return block;
}

void Arena::SetText(Text& field, std::string_view s) {
  if (s.size() <= Text::kInlineMax) {
    field = s;
    return;
  }
  char* block = Take(Text::BlockSize(s.size()), 4);
  Text::WriteBlock(block, s);
  field.Release();
  field.Borrow(block);
}

void Arena::SetContent(NodeList& list, NodeRef* items, size_t n) {
  if (n > UINT32_MAX) {
    list.assign(std::make_move_iterator(items), std::make_move_iterator(items + n));
    return;
  }
  list.clear();
  if (n == 0) return;
  auto* head =
      reinterpret_cast<NodeList::Header*>(Take(sizeof(NodeList::Header) + n * sizeof(NodeRef), alignof(NodeRef)));
  head->size = uint32_t(n);
  head->capacity = uint32_t(n);
  auto* to = reinterpret_cast<NodeRef*>(head + 1);
  for (size_t i = 0; i < n; i++) new (to + i) NodeRef(std::move(items[i]));
  list.block_ = reinterpret_cast<uintptr_t>(head) | NodeList::kInArena;
}

}  // namespace platform::yaml
