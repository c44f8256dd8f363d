// The children of a YAML node: a vector of node pointers in one word.
//
// Most nodes of a document are scalars without children, so the list is a
// single pointer to a block holding its size, capacity and elements, null
// when empty. Blocks a reader builds lie in the document's arena (which the
// node keeps alive); a list that grows past its arena block moves to a
// block of its own. It offers the parts of std::vector callers use, with
// plain pointers as iterators.
#pragma once

#include <algorithm>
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

class NodeList {
 public:
  using value_type = NodePtr;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = NodePtr&;
  using const_reference = const NodePtr&;
  using pointer = NodePtr*;
  using const_pointer = const NodePtr*;
  using iterator = NodePtr*;
  using const_iterator = const NodePtr*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  NodeList() noexcept = default;
  NodeList(std::initializer_list<NodePtr> items) { assign(items.begin(), items.end()); }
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
  NodeList& operator=(std::initializer_list<NodePtr> items) {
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

  NodePtr* data() { return block_ ? Items() : nullptr; }
  const NodePtr* data() const { return block_ ? Items() : nullptr; }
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

  NodePtr& operator[](size_t i) { return Items()[i]; }
  const NodePtr& operator[](size_t i) const { return Items()[i]; }
  NodePtr& front() { return Items()[0]; }
  const NodePtr& front() const { return Items()[0]; }
  NodePtr& back() { return Items()[size() - 1]; }
  const NodePtr& back() const { return Items()[size() - 1]; }

  void reserve(size_t n) {
    if (n > capacity()) Grow(n);
  }
  void push_back(const NodePtr& n) { emplace_back(n); }
  void push_back(NodePtr&& n) { emplace_back(std::move(n)); }
  template <class... Args>
  NodePtr& emplace_back(Args&&... args) {
    NodePtr item(std::forward<Args>(args)...);  // args may refer into this list
    if (size() == capacity()) Grow(std::max<size_t>(4, 2 * size_t(capacity())));
    NodePtr* slot = Items() + Head()->size;
    new (slot) NodePtr(std::move(item));
    Head()->size++;
    return *slot;
  }
  void pop_back() {
    Items()[size() - 1].~NodePtr();
    Head()->size--;
  }
  void clear();
  void resize(size_t n);

  iterator insert(const_iterator at, const NodePtr& n) { return insert(at, &n, &n + 1); }
  iterator insert(const_iterator at, NodePtr&& n);
  iterator insert(const_iterator at, std::initializer_list<NodePtr> items) {
    return insert(at, items.begin(), items.end());
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    // The items are copied first: they may be this list's own.
    std::vector<NodePtr> items(first, last);
    return InsertMoved(size_t(at - begin()), items.data(), items.size());
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last);

  template <class It>
  void assign(It first, It last) {
    std::vector<NodePtr> items(first, last);
    clear();
    reserve(items.size());
    InsertMoved(0, items.data(), items.size());
  }
  void assign(std::initializer_list<NodePtr> items) { assign(items.begin(), items.end()); }

  friend bool operator==(const NodeList& a, const NodeList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) return false;
    return true;
  }

 private:
  friend class Arena;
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
  NodePtr* Items() const { return reinterpret_cast<NodePtr*>(Head() + 1); }
  void Grow(size_t capacity);
  void Free();
  iterator InsertMoved(size_t at, NodePtr* items, size_t n);

  uintptr_t block_ = 0;
};

// Removes the children pred holds for; returns how many.
template <class Pred>
size_t erase_if(NodeList& list, Pred pred) {
  size_t before = list.size();
  NodePtr* kept = list.begin();
  for (NodePtr* it = list.begin(); it != list.end(); ++it) {
    if (pred(*it)) continue;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  list.erase(kept, list.end());
  return before - list.size();
}

}  // namespace platform::yaml
