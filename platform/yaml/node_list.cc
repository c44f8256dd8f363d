#include "platform/yaml/node_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/yaml/node.h"

namespace platform::yaml {

// A NodeRef is one word that nothing points back to, so moving elements
// within and between blocks copies the words.
static_assert(sizeof(NodeRef) == sizeof(uintptr_t));

void NodeList::Grow(size_t capacity) {
  size_t n = size();
  if (capacity < n) capacity = n;
  if (capacity > UINT32_MAX) throw std::length_error("too many children in a YAML node");
  auto* head = static_cast<Header*>(::operator new(sizeof(Header) + capacity * sizeof(NodeRef)));
  head->size = uint32_t(n);
  head->capacity = uint32_t(capacity);
  if (block_) {
    if (n) std::memcpy(static_cast<void*>(head + 1), static_cast<const void*>(Items()), n * sizeof(NodeRef));
    if (!(block_ & kInArena)) ::operator delete(Head());
  }
  block_ = reinterpret_cast<uintptr_t>(head);
}

void NodeList::Free() {
  if (!block_) return;
  NodeRef* items = Items();
  for (size_t i = 0, n = size(); i < n; i++) items[i].~NodeRef();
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
  NodeRef* items = Items();
  for (size_t i = have; i < n; i++) new (items + i) NodeRef();
  if (block_) Head()->size = uint32_t(n);
}

NodeList::iterator NodeList::insert(const_iterator at, NodeRef&& n) {
  size_t i = size_t(at - begin());
  NodeRef item(std::move(n));
  return InsertMoved(i, &item, 1);
}

NodeList::iterator NodeList::InsertMoved(size_t at, NodeRef* from, size_t n) {
  size_t have = size();
  if (n == 0) return begin() + at;
  // Doubling keeps a run of insertions linear.
  if (have + n > capacity()) Grow(std::max(have + n, std::min<size_t>(2 * capacity(), UINT32_MAX)));
  NodeRef* items = Items();
  std::memmove(static_cast<void*>(items + at + n), static_cast<const void*>(items + at), (have - at) * sizeof(NodeRef));
  for (size_t k = 0; k < n; k++) new (items + at + k) NodeRef(std::move(from[k]));
  Head()->size = uint32_t(have + n);
  return items + at;
}

NodeList::iterator NodeList::erase(const_iterator first, const_iterator last) {
  size_t from = size_t(first - begin());
  size_t count = size_t(last - first);
  if (count == 0) return begin() + from;
  NodeRef* items = Items();
  size_t have = size();
  // The erased children are kept until the list is consistent again.
  std::vector<NodeRef> gone;
  gone.reserve(count);
  for (size_t i = from; i < from + count; i++) gone.push_back(std::move(items[i]));
  std::memmove(static_cast<void*>(items + from), static_cast<const void*>(items + from + count),
               (have - from - count) * sizeof(NodeRef));
  Head()->size = uint32_t(have - count);
  return Items() + from;
}

}  // namespace platform::yaml
