// The children of a YAML node: a vector of node pointers in one word, each
// child one word too.
//
// Most nodes of a document are scalars without children, so the list is a
// single pointer to a block holding its size, capacity and elements, null
// when empty. Blocks a reader builds lie in the document's arena (which the
// node keeps alive); a list that grows past its arena block moves to a
// block of its own. It offers the parts of std::vector callers use, with
// plain pointers as iterators.
//
// An element is a NodeRef: it owns its child as a NodePtr would and reads
// like one (->, *, get(), a test for null, comparison), and converts to and
// from NodePtr. Nodes of a reader's arena, and those Make* and DeepCopy
// make, count their holders themselves, so a NodeRef to one is a single
// pointer; any other node (one from std::make_shared, say) is held through
// a NodePtr of its own that the NodeRef points to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace platform::yaml {

struct Node;
using NodePtr = std::shared_ptr<Node>;
class Arena;
class NodeList;
class NodeRef;

namespace internal {
// A new node on the heap that counts its holders, held by the result.
NodeRef NewRef();
}  // namespace internal

class NodeRef {
 public:
  NodeRef() noexcept = default;
  NodeRef(std::nullptr_t) noexcept {}
  inline NodeRef(const NodePtr& p);
  inline NodeRef(NodePtr&& p);
  inline NodeRef(const NodeRef& o);
  NodeRef(NodeRef&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  ~NodeRef() { Release(); }

  NodeRef& operator=(const NodeRef& o) {
    NodeRef copy(o);  // o may be owned by what this one holds
    swap(copy);
    return *this;
  }
  NodeRef& operator=(NodeRef&& o) noexcept {
    NodeRef taken(std::move(o));
    swap(taken);
    return *this;
  }
  NodeRef& operator=(const NodePtr& p) { return *this = NodeRef(p); }
  NodeRef& operator=(NodePtr&& p) { return *this = NodeRef(std::move(p)); }
  NodeRef& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  Node* get() const noexcept {
    if (bits_ & kHeld) return reinterpret_cast<const NodePtr*>(bits_ & ~kHeld)->get();
    return reinterpret_cast<Node*>(bits_);
  }
  Node& operator*() const noexcept { return *get(); }
  Node* operator->() const noexcept { return get(); }
  explicit operator bool() const noexcept { return get() != nullptr; }

  // A NodePtr sharing the node; the moving form hands this one's hold on.
  inline operator NodePtr() const&;
  inline operator NodePtr() &&;

  void reset() noexcept {
    NodeRef gone;
    swap(gone);
  }
  void swap(NodeRef& o) noexcept { std::swap(bits_, o.bits_); }
  friend void swap(NodeRef& a, NodeRef& b) noexcept { a.swap(b); }

  friend bool operator==(const NodeRef& a, const NodeRef& b) noexcept { return a.get() == b.get(); }
  friend bool operator==(const NodeRef& a, const NodePtr& b) noexcept { return a.get() == b.get(); }
  friend bool operator==(const NodeRef& a, std::nullptr_t) noexcept { return a.get() == nullptr; }
  friend bool operator==(const NodeRef& a, const Node* b) noexcept { return a.get() == b; }

 private:
  friend class Arena;
  friend class NodeList;
  friend NodeRef internal::NewRef();
  // Takes over a hold already counted.
  static NodeRef Adopt(Node* n) noexcept {
    NodeRef r;
    r.bits_ = reinterpret_cast<uintptr_t>(n);
    return r;
  }
  static constexpr uintptr_t kHeld = 1;  // bits_ points to a NodePtr of this one's own

  inline void Release() noexcept;
  uintptr_t bits_ = 0;  // a Node* that counts its holders, or a NodePtr* | kHeld
};

class NodeList {
 public:
  using value_type = NodeRef;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = NodeRef&;
  using const_reference = const NodeRef&;
  using pointer = NodeRef*;
  using const_pointer = const NodeRef*;
  using iterator = NodeRef*;
  using const_iterator = const NodeRef*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  NodeList() noexcept = default;
  NodeList(std::initializer_list<NodeRef> items) { assign(items.begin(), items.end()); }
  NodeList(const std::vector<NodePtr>& items) { assign(items.begin(), items.end()); }
  NodeList(std::vector<NodePtr>&& items) {
    assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  NodeList(const NodeList& o) { assign(o.begin(), o.end()); }
  NodeList(NodeList&& o) noexcept { Take(o); }
  ~NodeList() { Free(); }

  NodeList& operator=(const NodeList& o) {
    if (this != &o) {
      NodeList copy(o);
      swap(copy);
    }
    return *this;
  }
  NodeList& operator=(NodeList&& o) noexcept {
    if (this != &o) {
      NodeList gone;
      gone.block_ = std::exchange(block_, 0);
      Take(o);
    }
    return *this;
  }
  NodeList& operator=(std::initializer_list<NodeRef> items) {
    NodeList fresh(items);
    swap(fresh);
    return *this;
  }
  NodeList& operator=(const std::vector<NodePtr>& items) {
    NodeList fresh(items);
    swap(fresh);
    return *this;
  }
  NodeList& operator=(std::vector<NodePtr>&& items) {
    NodeList fresh(std::move(items));
    swap(fresh);
    return *this;
  }
  operator std::vector<NodePtr>() const { return std::vector<NodePtr>(begin(), end()); }

  size_t size() const { return block_ ? Head()->size : 0; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return block_ ? Head()->capacity : 0; }

  NodeRef* data() { return block_ ? Items() : nullptr; }
  const NodeRef* data() const { return block_ ? Items() : nullptr; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  NodeRef& operator[](size_t i) { return Items()[i]; }
  const NodeRef& operator[](size_t i) const { return Items()[i]; }
  NodeRef& front() { return Items()[0]; }
  const NodeRef& front() const { return Items()[0]; }
  NodeRef& back() { return Items()[size() - 1]; }
  const NodeRef& back() const { return Items()[size() - 1]; }

  void reserve(size_t n) {
    if (n > capacity()) Grow(n);
  }
  void push_back(const NodeRef& n) { emplace_back(n); }
  void push_back(NodeRef&& n) { emplace_back(std::move(n)); }
  void push_back(const NodePtr& n) { emplace_back(n); }
  void push_back(NodePtr&& n) { emplace_back(std::move(n)); }
  void push_back(std::nullptr_t) { emplace_back(); }
  template <class... Args>
  NodeRef& emplace_back(Args&&... args) {
    NodeRef item(std::forward<Args>(args)...);  // args may refer into this list
    if (size() == capacity()) Grow(std::max<size_t>(4, 2 * size_t(capacity())));
    NodeRef* slot = Items() + Head()->size;
    new (slot) NodeRef(std::move(item));
    Head()->size++;
    return *slot;
  }
  void pop_back() {
    NodeRef gone(std::move(Items()[size() - 1]));
    Head()->size--;
  }
  void clear();
  void resize(size_t n);

  iterator insert(const_iterator at, const NodeRef& n) { return insert(at, &n, &n + 1); }
  iterator insert(const_iterator at, NodeRef&& n);
  iterator insert(const_iterator at, const NodePtr& n) { return insert(at, NodeRef(n)); }
  iterator insert(const_iterator at, NodePtr&& n) { return insert(at, NodeRef(std::move(n))); }
  iterator insert(const_iterator at, std::initializer_list<NodeRef> items) {
    return insert(at, items.begin(), items.end());
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    // The items are copied first: they may be this list's own.
    std::vector<NodeRef> items(first, last);
    return InsertMoved(size_t(at - begin()), items.data(), items.size());
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last);

  template <class It>
  void assign(It first, It last) {
    std::vector<NodeRef> items(first, last);
    clear();
    reserve(items.size());
    InsertMoved(0, items.data(), items.size());
  }
  void assign(std::initializer_list<NodeRef> items) { assign(items.begin(), items.end()); }

  friend bool operator==(const NodeList& a, const NodeList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) return false;
    return true;
  }

 private:
  friend class Arena;
  template <class Pred>
  friend size_t erase_if(NodeList& list, Pred pred);
  struct Header {
    uint32_t size;
    uint32_t capacity;
  };
  static constexpr uintptr_t kInArena = 1;

  void swap(NodeList& o) noexcept { std::swap(block_, o.block_); }
  // Takes o's children. A block in an arena is not handed on: this list may
  // outlive the arena's nodes, so the children move to a block of its own.
  void Take(NodeList& o) noexcept {
    block_ = std::exchange(o.block_, 0);
    if (!(block_ & kInArena)) return;
    if (size() == 0) {
      block_ = 0;
    } else {
      Grow(size());
    }
  }
  Header* Head() const { return reinterpret_cast<Header*>(block_ & ~kInArena); }
  NodeRef* Items() const { return reinterpret_cast<NodeRef*>(Head() + 1); }
  void Grow(size_t capacity);
  void Free();
  iterator InsertMoved(size_t at, NodeRef* items, size_t n);

  uintptr_t block_ = 0;
};

// Removes the children pred holds for; returns how many. pred is given
// each child as a const NodeRef& (a function taking a const NodePtr& works
// too, through a NodePtr made for the call).
template <class Pred>
size_t erase_if(NodeList& list, Pred pred) {
  size_t before = list.size();
  NodeRef* kept = list.begin();
  for (NodeRef* it = list.begin(); it != list.end(); ++it) {
    if (pred(std::as_const(*it))) continue;
    if (kept != it) kept->swap(*it);
    ++kept;
  }
  list.erase(kept, list.end());
  return before - list.size();
}

}  // namespace platform::yaml
