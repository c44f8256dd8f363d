#include "platform/yaml/node_list.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/yaml/node.h"

namespace platform::yaml {

void NodeList::Grow(size_t capacity) {
  size_t n = size();
  if (capacity < n) capacity = n;
  if (capacity > UINT32_MAX) throw std::length_error("too many children in a YAML node");
  auto* head = static_cast<Header*>(::operator new(sizeof(Header) + capacity * sizeof(NodePtr)));
  head->size = uint32_t(n);
  head->capacity = uint32_t(capacity);
  auto* items = reinterpret_cast<NodePtr*>(head + 1);
  if (block_) {
    NodePtr* old = Items();
    for (size_t i = 0; i < n; i++) {
      new (items + i) NodePtr(std::move(old[i]));
      old[i].~NodePtr();
    }
    if (!(block_ & kInArena)) ::operator delete(Head());
  }
  block_ = reinterpret_cast<uintptr_t>(head);
}

void NodeList::Free() {
  if (!block_) return;
  NodePtr* items = Items();
  for (size_t i = 0, n = size(); i < n; i++) items[i].~NodePtr();
  if (!(block_ & kInArena)) ::operator delete(Head());
  block_ = 0;
}

void NodeList::clear() {
  if (!block_) return;
  // Children are released after the list is empty, since releasing one may
  // run code that looks at this list.
  NodeList gone;
  gone.block_ = std::exchange(block_, 0);
}

void NodeList::resize(size_t n) {
  size_t have = size();
  if (n < have) {
    erase(begin() + n, end());
    return;
  }
  reserve(n);
  NodePtr* items = Items();
  for (size_t i = have; i < n; i++) new (items + i) NodePtr();
  if (block_) Head()->size = uint32_t(n);
}

NodeList::iterator NodeList::insert(const_iterator at, NodePtr&& n) {
  size_t i = size_t(at - begin());
  NodePtr item(std::move(n));
  return InsertMoved(i, &item, 1);
}

NodeList::iterator NodeList::InsertMoved(size_t at, NodePtr* from, size_t n) {
  size_t have = size();
  if (n == 0) return begin() + at;
  // Doubling keeps a run of insertions linear.
  if (have + n > capacity()) Grow(std::max(have + n, std::min<size_t>(2 * capacity(), UINT32_MAX)));
  NodePtr* items = Items();
  // Opens a gap of n at at, from the back.
  for (size_t i = have; i-- > at;) {
    new (items + i + n) NodePtr(std::move(items[i]));
    items[i].~NodePtr();
  }
  for (size_t k = 0; k < n; k++) new (items + at + k) NodePtr(std::move(from[k]));
  Head()->size = uint32_t(have + n);
  return items + at;
}

NodeList::iterator NodeList::erase(const_iterator first, const_iterator last) {
  size_t from = size_t(first - begin());
  size_t count = size_t(last - first);
  if (count == 0) return begin() + from;
  NodePtr* items = Items();
  size_t have = size();
  // The erased children are kept until the list is consistent again.
  std::vector<NodePtr> gone;
  gone.reserve(count);
  for (size_t i = from; i < from + count; i++) gone.push_back(std::move(items[i]));
  for (size_t i = from + count; i < have; i++) items[i - count] = std::move(items[i]);
  for (size_t i = have - count; i < have; i++) items[i].~NodePtr();
  Head()->size = uint32_t(have - count);
  return Items() + from;
}

}  // namespace platform::yaml
