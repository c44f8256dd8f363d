/*
 * Holds dynamically typed values in 16 bytes: scalars and short strings in place, the rest in
 * reference-counted nodes that copies share. The last Release of a node frees it, with a
 * per-thread queue for nested containers, and MutableList and MutableMap copy a shared node before
 * it is edited. Maps keep their entries in insertion order and add a hash index once they have
 * room for more than eight. ValueArena packs nodes into larger blocks that live until their last
 * payload is freed, even after the arena is gone. Comparison builds on the exact integer
 * conversions and falls back to doubles.
 */
#include "platform/value/value.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/core/strconv.h"
#include "platform/value/record.h"

namespace platform::value {

namespace detail {

// The head of a ValueArena block: the payloads in it that are still alive,
// plus a large hold while the arena places payloads in it.
struct ArenaBlock {
  // While the arena fills the block this is kBuilderHold minus the payloads already freed; after
  // Retire it is the number still alive. Whichever side brings it to zero, Retire or FreeStorage,
  // deletes the block.
  std::atomic<uint64_t> live;
};

namespace {

// Far more than the payloads a block can hold, so frees that happen while the arena is still
// filling the block cannot bring live to zero.
constexpr uint64_t kBuilderHold = uint64_t{1} << 62;

// Makes the storage for a node of bytes bytes: in arena when there is one.
void* NodeStorage(size_t bytes, ValueArena* arena, uint32_t& block) {
  // On return, block is the node's distance from its block's head in units of 8 bytes, or 0 for an
  // allocation of its own. FreeStorage picks the way to free the node by that number. Take also
  // reports 0, for a payload it allocates separately.
  if (arena) return arena->Take(bytes, block);
  block = 0;
  return ::operator new(bytes);
}

// Frees a destroyed node's storage: its own allocation, or its share of
// an arena block.
void FreeStorage(Node* n) noexcept {
  uint32_t block = n->block;
  if (block == 0) {
    ::operator delete(n);
    return;
  }
  // Steps back to the block's head: a block value of 5 means the node starts 40 bytes after it.
  // The acquire-release decrement orders the other threads' work on their payloads before the
  // delete.
  auto* b = reinterpret_cast<ArenaBlock*>(reinterpret_cast<char*>(n) - size_t{block} * 8);
  if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(b);
}

// The bytes of a block of entries with room for capacity and its index.
size_t BlockBytes(size_t capacity) {
  // The cap keeps capacities, and positions plus one, within the uint32_t they are stored in.
  if (capacity > (size_t{1} << 30)) throw std::bad_alloc();
  return capacity * sizeof(Map::Entry) + Map::IndexSlots(capacity) * sizeof(uint32_t);
}

// A node of type T in storage of bytes bytes (more than sizeof(T) when
// the payload follows the node), placed in arena when there is one.
template <class T, class... Args>
T* MakeNode(size_t bytes, ValueArena* arena, Args&&... args) {
  uint32_t block;
  void* mem = NodeStorage(bytes, arena, block);
  auto* n = new (mem) T(std::forward<Args>(args)...);
  n->block = block;
  return n;
}

template <class T>
void FreeNodeOf(Node* n) noexcept {
  static_cast<T*>(n)->~T();
  FreeStorage(n);
}

// The characters follow the node in the same allocation.
struct StringNode final : Node {
  // Length of the characters after the node. They have no terminator, so read them through view().
  size_t size;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1); }
  std::string_view view() const { return {data(), size}; }

  static StringNode* Make(std::string_view s, ValueArena* arena) {
    auto* n = MakeNode<StringNode>(sizeof(StringNode) + s.size(), arena);
    n->size = s.size();
    std::memcpy(n->data(), s.data(), s.size());
    return n;
  }
};
struct TimeNode final : Node {
  explicit TimeNode(TimeValue t) : time(std::move(t)) {}
  TimeValue time;
};
struct ListNode final : Node {
  explicit ListNode(List l) : items(std::move(l)) {}
  List items;
};
// A map the readers build keeps its entries right after the node, in the
// same allocation (the map borrows them); other maps own their entries.
struct MapNode final : Node {
  explicit MapNode(Map m) : map(std::move(m)) {}
  MapNode() = default;
  Map map;

  // Raw memory until MapInto constructs entries in it. The map's data_ then points here with
  // borrowed_ set, so ~Map destroys the entries but leaves the memory to FreeStorage.
  Map::Entry* room() { return reinterpret_cast<Map::Entry*>(this + 1); }
  // Room for the entries and, for a large map, its index.
  static MapNode* MakeWithRoom(size_t entries, ValueArena* arena) {
    return MakeNode<MapNode>(sizeof(MapNode) + BlockBytes(entries), arena);
  }
};
// The first entry starts right at the end of the node, so the node's size has to be a multiple of
// the entry's alignment.
static_assert(sizeof(MapNode) % alignof(Map::Entry) == 0);
struct RecordNode final : Node {
  explicit RecordNode(RecordRef r) : ref(std::move(r)) {}
  RecordRef ref;
};

}  // namespace
}  // namespace detail

using detail::BlockBytes;
using detail::FreeNodeOf;
using detail::ListNode;
using detail::MakeNode;
using detail::MapNode;
using detail::RecordNode;
using detail::StringNode;
using detail::TimeNode;

std::string_view NumTypeName(NumType type) {
  // In the order of NumType.
  static constexpr std::string_view kNames[] = {"int",    "int8",   "int16",  "int32",   "int64",   "uint",   "uint8",
                                                "uint16", "uint32", "uint64", "uintptr", "float32", "float64"};
  auto i = static_cast<size_t>(type);
  return i < std::size(kNames) ? kNames[i] : "int";
}

// ---- Value storage ----

bool Value::OnHeap() const noexcept {
  // String and number text has two forms: the aux byte is the length of inline text, or
  // kHeapString when the text is in a node. Copying and releasing trust this answer before they
  // touch u_.node.
  switch (kind()) {
    case Kind::kString:
    case Kind::kNumber: return tag_[kAuxByte] == kHeapString;
    case Kind::kTime:
    case Kind::kList:
    case Kind::kMap:
    case Kind::kRecord: return true;
    default: return false;
  }
}

Value::Value(const Value& other) noexcept {
  // tag_ spans the whole value, so this also copies the payload, node pointer included. Relaxed
  // order is enough for the count below, because other already holds a reference that keeps the
  // node alive.
  std::memcpy(tag_, other.tag_, sizeof(tag_));
  if (OnHeap()) u_.node->refs.fetch_add(1, std::memory_order_relaxed);
}

Value::Value(Value&& other) noexcept {
  std::memcpy(tag_, other.tag_, sizeof(tag_));
  // Making the source null hands its reference over; otherwise both destructors would drop the
  // same one.
  other.SetTag(Kind::kNull, 0);
}

Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    // The copy takes its reference before the old content is released, so assigning an item from
    // inside this value's own list or map works. The old content goes when copy leaves scope.
    Value copy(other);
    swap(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(tag_, other.tag_, sizeof(tag_));
    other.SetTag(Kind::kNull, 0);
  }
  return *this;
}

Value::~Value() { Release(); }

namespace {

// Freeing a deeply nested value must not recurse once per level: a node
// freed while another is being freed on this thread is queued, and the
// outermost free drains the queue. The queue is made of trivially
// destructible thread-local parts (a small inline array, then chunks that
// live only while a free drains), because values with static storage are
// freed at exit after the thread's objects with destructors are gone.
struct PendingFree {
  detail::Node* node;
  Kind kind;
};
struct PendingChunk {
  static constexpr size_t kCapacity = 512;
  PendingFree items[kCapacity];
  size_t size = 0;
  PendingChunk* prev = nullptr;
};
constexpr size_t kInlineFrees = 64;
thread_local PendingFree inline_frees[kInlineFrees];
thread_local size_t inline_count = 0;
thread_local PendingChunk* overflow_frees = nullptr;
// Set while an outermost FreeNode runs on this thread. Nested calls see it and queue their node
// instead of deleting it.
thread_local bool freeing = false;

bool PushFree(detail::Node* n, Kind kind) noexcept {
  // If one list drops 100 child lists, 64 land in the inline array and 36 in a chunk. PopFree
  // takes the chunk's entries first, then the inline ones.
  if (inline_count < kInlineFrees) {
    inline_frees[inline_count++] = {n, kind};
    return true;
  }
  if (!overflow_frees || overflow_frees->size == PendingChunk::kCapacity) {
    auto* chunk = new (std::nothrow) PendingChunk;
    if (!chunk) return false;
    chunk->prev = overflow_frees;
    overflow_frees = chunk;
  }
  overflow_frees->items[overflow_frees->size++] = {n, kind};
  return true;
}

bool PopFree(PendingFree* out) noexcept {
  while (overflow_frees) {
    if (overflow_frees->size > 0) {
      *out = overflow_frees->items[--overflow_frees->size];
      return true;
    }
    // An emptied chunk is deleted before the previous one is looked at, so once PopFree returns
    // false the thread has no chunk left allocated.
    PendingChunk* empty = overflow_frees;
    overflow_frees = empty->prev;
    delete empty;
  }
  if (inline_count == 0) return false;
  *out = inline_frees[--inline_count];
  return true;
}

void Delete(detail::Node* n, Kind kind) noexcept {
  switch (kind) {
    case Kind::kString:
    case Kind::kNumber: FreeNodeOf<StringNode>(n); return;
    case Kind::kTime: FreeNodeOf<TimeNode>(n); return;
    case Kind::kList: FreeNodeOf<ListNode>(n); return;
    case Kind::kMap: FreeNodeOf<MapNode>(n); return;
    case Kind::kRecord: FreeNodeOf<RecordNode>(n); return;
    default: return;
  }
}

void FreeNode(detail::Node* n, Kind kind) noexcept {
  // Strings and number text own no other values, so deleting one cannot lead back here and needs
  // no queue.
  bool container = kind == Kind::kList || kind == Kind::kMap || kind == Kind::kRecord;
  if (!container) {
    Delete(n, kind);
    return;
  }
  if (freeing) {
    // No memory to queue: free it here, recursing this once.
    if (!PushFree(n, kind)) Delete(n, kind);
    return;
  }
  // For a list in a list in a list, deleting the outer one destroys its items, whose Release calls
  // FreeNode again and queues the middle list. The loop then deletes the middle one, which queues
  // the innermost. The stack stays equally shallow at any depth as long as queueing succeeds.
  freeing = true;
  Delete(n, kind);
  PendingFree next;
  while (PopFree(&next)) Delete(next.node, next.kind);
  freeing = false;
}

}  // namespace

void Value::Release() noexcept {
  if (OnHeap()) {
    detail::Node* n = u_.node;
    // The owner that takes the count from 1 to 0 frees the node. Acquire-release order makes what
    // the other owners did to it visible first.
    if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeNode(n, kind());
  }
  // The value has to end as null, or a later Release, such as the destructor's, would drop the
  // reference a second time.
  SetTag(Kind::kNull, 0);
}

void Value::swap(Value& other) noexcept {
  uint8_t tmp[16];
  std::memcpy(tmp, tag_, 16);
  std::memcpy(tag_, other.tag_, 16);
  std::memcpy(other.tag_, tmp, 16);
}

void Value::SetHeap(Kind kind, detail::Node* node) noexcept {
  // Takes over the caller's reference and does not release what the value held, so call it only on
  // a new or just released value. It also clears the aux byte, which is why TypedList writes the
  // element type afterwards.
  SetTag(kind, 0);
  u_.node = node;
}

void Value::SetString(Kind kind, std::string_view s, ValueArena* arena) {
  if (s.size() <= kSmallString) {
    SetTag(kind, static_cast<uint8_t>(s.size()));
    // Unused characters must be zero, because SameAs compares inline values over all their bytes.
    std::memset(chars_, 0, kSmallString);
    if (!s.empty()) std::memcpy(chars_, s.data(), s.size());
  } else {
    // The node first: an allocation that throws must leave no value tagged
    // as holding a node it never got.
    auto* node = StringNode::Make(s, arena);
    SetTag(kind, kHeapString);
    u_.node = node;
  }
}

Value::Value(std::string_view s) { SetString(Kind::kString, s); }

Value::Value(const Key& key) { SetString(Kind::kString, key.view()); }

Value::Value(List list) { SetHeap(Kind::kList, new ListNode(std::move(list))); }
Value::Value(Map map) { SetHeap(Kind::kMap, new MapNode(std::move(map))); }
Value::Value(TimeValue t) { SetHeap(Kind::kTime, new TimeNode(std::move(t))); }

Value Value::Int(int64_t i, NumType type) noexcept {
  Value v;
  v.SetTag(Kind::kInt, static_cast<uint8_t>(type));
  v.u_.i = i;
  return v;
}

Value Value::Uint(uint64_t u, NumType type) noexcept {
  Value v;
  v.SetTag(Kind::kUint, static_cast<uint8_t>(type));
  v.u_.u = u;
  return v;
}

Value Value::Number(std::string_view text) {
  Value v;
  v.SetString(Kind::kNumber, text);
  return v;
}

Value Value::MakeList(List items) { return Value(std::move(items)); }

Value Value::TypedList(List items, ElemType elem) {
  Value v(std::move(items));
  // The element type is only a label for the type name; the items are not checked against it.
  v.tag_[kAuxByte] = static_cast<uint8_t>(elem);
  return v;
}
Value Value::MakeMap() { return Value(Map()); }
Value Value::MakeMap(std::initializer_list<std::pair<std::string_view, Value>> entries) { return Value(Map(entries)); }

Value Value::Record(RecordRef ref) {
  // A reference without an object or a type becomes null, so a value of kind kRecord has both.
  // GoTypeName dereferences the type without a check on the strength of this.
  if (ref.object == nullptr || ref.type == nullptr) return Value();
  Value v;
  v.SetHeap(Kind::kRecord, new RecordNode(std::move(ref)));
  return v;
}

// ---- Accessors ----

bool Value::IsNumeric() const noexcept {
  switch (kind()) {
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat:
    case Kind::kNumber: return true;
    default: return false;
  }
}

std::string_view Value::AsString() const noexcept {
  if (kind() != Kind::kString && kind() != Kind::kNumber) return {};
  if (tag_[kAuxByte] == kHeapString) return static_cast<const StringNode*>(u_.node)->view();
  // This view points into the value itself, so it ends when the value is changed, moved or
  // destroyed, unlike the view of a node, which lasts as long as the node does.
  return std::string_view(chars_, tag_[kAuxByte]);
}

namespace {
// Shared constants that the accessors below return for a value of another kind, so callers always
// get a valid reference. To tell an empty list from something that is not a list, check the kind.
const TimeValue kEmptyTime{};
const List kEmptyList{};
const Map kEmptyMap{};
const RecordRef kEmptyRecord{};
}  // namespace

const TimeValue& Value::AsTime() const noexcept {
  return IsTime() ? static_cast<const TimeNode*>(u_.node)->time : kEmptyTime;
}
const List& Value::AsList() const noexcept {
  return IsList() ? static_cast<const ListNode*>(u_.node)->items : kEmptyList;
}
const Map& Value::AsMap() const noexcept { return IsMap() ? static_cast<const MapNode*>(u_.node)->map : kEmptyMap; }
const RecordRef& Value::AsRecord() const noexcept {
  return IsRecord() ? static_cast<const RecordNode*>(u_.node)->ref : kEmptyRecord;
}

List& Value::MutableList() {
  if (!IsList()) *this = Value(List());
  // The caller may put in items of another type, so the label from TypedList is dropped as soon as
  // write access is given, even if nothing is changed.
  tag_[kAuxByte] = static_cast<uint8_t>(ElemType::kAny);
  auto* n = static_cast<ListNode*>(u_.node);
  // With a count of 1 this value is the only owner and the list can be edited in place. Don't keep
  // the returned reference across a copy of the value: the copy shares the node and would see
  // later edits.
  if (n->refs.load(std::memory_order_acquire) != 1) {
    // Copied before Release, so a failed allocation leaves the value with its list. The copy is
    // one level deep: nested containers stay shared until they are edited themselves.
    auto* copy = new ListNode(n->items);
    Release();
    SetHeap(Kind::kList, copy);
    n = copy;
  }
  return n->items;
}

Map& Value::MutableMap() {
  if (!IsMap()) *this = Value(Map());
  auto* n = static_cast<MapNode*>(u_.node);
  if (n->refs.load(std::memory_order_acquire) != 1) {
    // The copied map gets a block of its own, even when the shared one keeps its entries right
    // after its node.
    auto* copy = new MapNode(n->map);
    Release();
    SetHeap(Kind::kMap, copy);
    n = copy;
  }
  return n->map;
}

// ---- Numbers ----

namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// from_chars takes integer syntax only: an optional minus (none for an
// unsigned type) and digits.
bool ParseIntText(std::string_view text, int64_t& out) {
  // The whole text must be used up: "-5" passes, while "12x", "1e3", "+5" and empty text fail, as
  // does a number beyond int64.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

bool ParseUintText(std::string_view text, uint64_t& out) {
  // "-0" is zero.
  if (text == "-0") {
    out = 0;
    return true;
  }
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::optional<int64_t> Value::ToInt64() const noexcept {
  switch (kind()) {
    case Kind::kInt: return u_.i;
    case Kind::kUint:
      if (u_.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u_.u);
    case Kind::kFloat:
      // The upper bound is excluded because the largest int64, 2^63 - 1, has no exact double and
      // would round up to 2^63, which does not fit. The lower bound, -2^63, fits exactly. NaN
      // fails the trunc test since it differs from itself, and infinities fail the range test, so
      // the cast below is always defined.
      if (std::trunc(u_.f) != u_.f || u_.f < -kTwo63 || u_.f >= kTwo63) return std::nullopt;
      return static_cast<int64_t>(u_.f);
    case Kind::kNumber: {
      int64_t out;
      if (ParseIntText(AsString(), out)) return out;
      return std::nullopt;
    }
    case Kind::kDuration: return u_.i;
    default: return std::nullopt;
  }
}

std::optional<uint64_t> Value::ToUint64() const noexcept {
  switch (kind()) {
    case Kind::kInt:
      if (u_.i < 0) return std::nullopt;
      return static_cast<uint64_t>(u_.i);
    case Kind::kUint: return u_.u;
    case Kind::kFloat:
      // The same tests as for int64, with 0 and 2^64 as the limits. Negative zero is not below 0,
      // so it passes and gives 0.
      if (std::trunc(u_.f) != u_.f || u_.f < 0 || u_.f >= kTwo64) return std::nullopt;
      return static_cast<uint64_t>(u_.f);
    case Kind::kNumber: {
      uint64_t out;
      if (ParseUintText(AsString(), out)) return out;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<double> Value::ToDouble() const noexcept {
  switch (kind()) {
    case Kind::kInt: return static_cast<double>(u_.i);
    case Kind::kUint: return static_cast<double>(u_.u);
    case Kind::kFloat: return u_.f;
    case Kind::kNumber: {
      std::string_view t = AsString();
      double out = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
      // Checked before the range error: from_chars also reports where an out-of-range number ends,
      // so "1e999x" is refused here while "1e999" goes on to be rounded.
      if (p != t.data() + t.size() || t.empty()) return std::nullopt;
      if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: infinity, or zero or a subnormal, with the
        // sign, as strconv.ParseFloat rounds. The value's magnitude decides,
        // not its spelling ("1000...e-10" is large, "0.000...1" tiny).
        return core::NearestFloat(t);
      }
      if (ec != std::errc()) return std::nullopt;
      return out;
    }
    case Kind::kDuration: return static_cast<double>(u_.i);
    default: return std::nullopt;
  }
}

bool Value::IsZero() const noexcept {
  switch (kind()) {
    case Kind::kNull: return true;
    case Kind::kBool: return !u_.b;
    case Kind::kInt:
    case Kind::kDuration: return u_.i == 0;
    case Kind::kUint: return u_.u == 0;
    case Kind::kFloat: return u_.f == 0;
    case Kind::kNumber:
    // Number text follows the string rule: only empty text is zero, so "0" is not.
    case Kind::kString: return AsString().empty();
    case Kind::kList: return AsList().empty();
    case Kind::kMap: return AsMap().empty();
    case Kind::kTime:
    case Kind::kRecord: return false;
  }
  return false;
}

std::optional<size_t> Value::Len() const noexcept {
  switch (kind()) {
    case Kind::kString: return AsString().size();
    case Kind::kList: return AsList().size();
    case Kind::kMap: return AsMap().size();
    default: return std::nullopt;
  }
}

bool Value::SameAs(const Value& other) const noexcept {
  if (kind() != other.kind()) return false;
  // Heap values are the same only when they share a node; equal contents in two nodes do not
  // count. Both sides are tested because of two strings, one may be inline and the other in a
  // node.
  if (OnHeap() || other.OnHeap()) return OnHeap() && other.OnHeap() && u_.node == other.u_.node;
  return std::memcmp(tag_, other.tag_, sizeof(tag_)) == 0;
}

// ---- Map keys ----

Key::Key(std::string_view s) {
  if (s.size() <= kInline) {
    word_ = 0;
    // The first byte of an inline key is always odd: 3 characters give 7 and an empty key gives 1.
    // The block address stored for a long key is even, since operator new aligns its result.
    bytes_[0] = static_cast<char>(s.size() * 2 + 1);
    if (!s.empty()) std::memcpy(bytes_ + 1, s.data(), s.size());
    return;
  }
  // The length is kept in 32 bits, so a longer key is refused before anything is allocated.
  if (s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("map key too long");
  auto* b = static_cast<Block*>(::operator new(sizeof(Block) + s.size()));
  b->refs.store(1, std::memory_order_relaxed);
  b->size = static_cast<uint32_t>(s.size());
  std::memcpy(b->chars(), s.data(), s.size());
  word_ = reinterpret_cast<uintptr_t>(b);
}

Key KeyCache::Get(std::string_view s) {
  // Inline keys need no allocation, so caching them would save nothing. It also means an empty key
  // is never stored, which lets an empty slot mark the end of a probe.
  if (s.size() <= Key::kInline) return Key(s);
  if (slots_.empty()) slots_.resize(64);
  // Works as a mask because the table starts at 64 slots and only doubles, so its size is a power
  // of two.
  size_t mask = slots_.size() - 1;
  for (size_t slot = std::hash<std::string_view>{}(s)&mask;; slot = (slot + 1) & mask) {
    Key& k = slots_[slot];
    if (k.empty()) {
      // Once the cache is full, new keys are still made but not stored; those already in it are
      // still found.
      if (used_ >= kMaxKeys) return Key(s);
      k = Key(s);
      // At most half the slots stay in use, so a probe always reaches an empty one. With 64 slots
      // the 33rd key triggers growth, as 66 is more than 64.
      if (++used_ * 2 > slots_.size()) {
        // Grow, placing every key anew.
        std::vector<Key> old(slots_.size() * 2);
        old.swap(slots_);
        mask = slots_.size() - 1;
        for (Key& moved : old) {
          if (moved.empty()) continue;
          size_t at = std::hash<std::string_view>{}(moved.view()) & mask;
          while (!slots_[at].empty()) at = (at + 1) & mask;
          slots_[at] = std::move(moved);
        }
        // k refers to a slot of the old table, which is gone by now, so the key is looked up again
        // in the new one.
        return Get(s);
      }
      return k;
    }
    if (k.view() == s) return k;
  }
}

// ---- Map ----

namespace {
constexpr size_t kIndexThreshold = 8;
size_t HashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

bool RepeatsPairwise(std::span<const Map::Entry> entries) {
  for (size_t i = 1; i < entries.size(); ++i) {
    std::string_view k = entries[i].first.view();
    for (size_t j = 0; j < i; ++j) {
      if (entries[j].first.view() == k) return true;
    }
  }
  return false;
}
}  // namespace

size_t Map::IndexSlots(size_t capacity) noexcept {
  if (capacity <= kIndexThreshold) return 0;
  // At least twice as many slots as entries, in a power of two: a capacity of 9 gives 32 slots, 16
  // also gives 32, and 17 gives 64.
  size_t slots = 16;
  while (slots < capacity * 2) slots *= 2;
  return slots;
}

Map::Map(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  Reserve(entries.size());
  for (const auto& [k, v] : entries) Set(Key(k), v);
}

Map::Map(std::vector<Entry>&& entries) {
  Reserve(entries.size());
  // For a repeated key, Set replaces the value and keeps the first position.
  for (Entry& e : entries) Set(std::move(e.first), std::move(e.second));
}

Map::Map(const Map& other) {
  if (other.size_ == 0) return;
  data_ = static_cast<Entry*>(::operator new(BlockBytes(other.size_)));
  capacity_ = other.size_;
  try {
    // size_ counts the entries built so far, so if a copy throws, FreeEntries destroys exactly
    // those.
    for (; size_ < other.size_; ++size_) new (data_ + size_) Entry(other.data_[size_]);
  } catch (...) {
    FreeEntries();
    throw;
  }
  BuildIndex();
}

Map::Map(Map&& other) noexcept { TakeFrom(other); }

Map& Map::operator=(const Map& other) {
  // Builds the copy in a temporary first, so this map is unchanged if copying throws.
  if (this != &other) *this = Map(other);
  return *this;
}

Map& Map::operator=(Map&& other) noexcept {
  if (this != &other) {
    FreeEntries();
    TakeFrom(other);
  }
  return *this;
}

void Map::TakeFrom(Map& other) noexcept {
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  borrowed_ = other.borrowed_;
  // The source is emptied so that its destructor does not destroy the same entries. A borrowed map
  // that is empty ends up with no block at all, since Relocate(0) allocates none.
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
  other.borrowed_ = 0;
  // Entries in a node's block stay with the node: this map moves them
  // into a block of its own.
  if (borrowed_) Relocate(size_);
}

Map::~Map() { FreeEntries(); }

void Map::FreeEntries() noexcept {
  for (uint32_t i = 0; i < size_; ++i) data_[i].~Entry();
  if (!borrowed_ && data_) ::operator delete(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  borrowed_ = 0;
}

void Map::Relocate(size_t capacity) {
  // Allocated before an entry is touched, so a throw leaves the map as it was.
  Entry* fresh = capacity ? static_cast<Entry*>(::operator new(BlockBytes(capacity))) : nullptr;
  for (uint32_t i = 0; i < size_; ++i) {
    new (fresh + i) Entry(std::move(data_[i]));
    data_[i].~Entry();
  }
  // A borrowed block belongs to the map's node and goes with it. After the move the map owns its
  // block, so borrowed_ is cleared, and the index has to be rebuilt in the new block.
  if (!borrowed_ && data_) ::operator delete(data_);
  data_ = fresh;
  capacity_ = static_cast<uint32_t>(capacity);
  borrowed_ = 0;
  BuildIndex();
}

void Map::Reserve(size_t n) {
  // Exactly n: callers reserve what they are about to insert.
  if (n > capacity_) Relocate(n);
}

bool Map::IndexInsert(uint32_t position) noexcept {
  uint32_t* idx = index();
  // Call this only when the capacity has an index: with no slots the mask would wrap to all ones
  // and the probe would run outside the block.
  size_t mask = IndexSlots(capacity_) - 1;
  std::string_view key = data_[position].first.view();
  size_t slot = HashKey(key) & mask;
  while (idx[slot] != 0) {
    if (data_[idx[slot] - 1].first.view() == key) return false;
    slot = (slot + 1) & mask;
  }
  // Stored as position plus one, so that 0 can mean an empty slot: the entry at position 0 is
  // written as 1. For a repeated key the earlier entry keeps the slot.
  idx[slot] = position + 1;
  return true;
}

bool Map::BuildIndex() noexcept {
  size_t slots = IndexSlots(capacity_);
  if (slots == 0) return true;
  std::memset(index(), 0, slots * sizeof(uint32_t));
  bool unique = true;
  // IndexInsert comes before the && so that it still runs for the entries after a repeated key.
  for (uint32_t i = 0; i < size_; ++i) unique = IndexInsert(i) && unique;
  return unique;
}

std::optional<size_t> Map::IndexOf(std::string_view key) const noexcept {
  size_t slots = IndexSlots(capacity_);
  // A small map is scanned even if its capacity has an index. Set keeps that index up to date all
  // the same, because lookups switch to it at the ninth entry.
  if (size_ <= kIndexThreshold || slots == 0) {
    for (size_t i = 0; i < size_; ++i) {
      if (data_[i].first.view() == key) return i;
    }
    return std::nullopt;
  }
  const uint32_t* idx = index();
  size_t mask = slots - 1;
  for (size_t slot = HashKey(key) & mask;; slot = (slot + 1) & mask) {
    uint32_t at = idx[slot];
    if (at == 0) return std::nullopt;
    if (data_[at - 1].first.view() == key) return at - 1;
  }
}

const Value* Map::Find(std::string_view key) const noexcept {
  std::optional<size_t> i = IndexOf(key);
  return i ? &data_[*i].second : nullptr;
}

Value* Map::Find(std::string_view key) noexcept {
  std::optional<size_t> i = IndexOf(key);
  return i ? &data_[*i].second : nullptr;
}

void Map::Set(Key key, Value value) {
  if (std::optional<size_t> i = IndexOf(key.view())) {
    data_[*i].second = std::move(value);
    return;
  }
  // Capacity goes from 0 to 4, then 8, 16 and so on. Key and value were passed by value, so moving
  // the entries cannot invalidate them, but pointers from Find and references from operator[] do
  // not survive it.
  if (size_ == capacity_) Relocate(std::max<size_t>(size_t{size_} + 1, capacity_ < 4 ? 4 : size_t{capacity_} * 2));
  new (data_ + size_) Entry(std::move(key), std::move(value));
  ++size_;
  if (IndexSlots(capacity_)) IndexInsert(size_ - 1);
}

Value& Map::operator[](std::string_view key) {
  if (std::optional<size_t> i = IndexOf(key)) return data_[*i].second;
  Set(Key(key), Value());
  // Set appends a new key, so its entry is the last one.
  return data_[size_ - 1].second;
}

bool Map::Erase(std::string_view key) {
  std::optional<size_t> i = IndexOf(key);
  if (!i) return false;
  // Shifting the later entries down keeps the insertion order. Their positions change, so the
  // whole index is rebuilt, which makes an erase linear in the size of the map.
  for (size_t j = *i + 1; j < size_; ++j) data_[j - 1] = std::move(data_[j]);
  data_[--size_].~Entry();
  BuildIndex();
  return true;
}

void Map::Clear() noexcept {
  // The block stays for what is set next (a node's block is freed with it).
  for (uint32_t i = 0; i < size_; ++i) data_[i].~Entry();
  size_ = 0;
  // With no entries left this just zeroes the index, so that no slot refers to a destroyed entry.
  BuildIndex();
}

std::vector<const Map::Entry*> Map::Sorted() const {
  // These point into the map's block, so they are good only until the map is changed or destroyed.
  // The map's own order is untouched.
  std::vector<const Entry*> out;
  out.reserve(size_);
  for (const Entry& e : *this) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->first < b->first; });
  return out;
}

Value Value::MapFrom(std::span<Map::Entry> entries) { return MapInto(entries, nullptr); }

Value Value::MapInto(std::span<Map::Entry> entries, ValueArena* arena) {
  size_t n = entries.size();
  // A map too small for an index is checked for repeated keys by comparing
  // pairs; a larger one finds them as its index is built.
  if (n > kIndexThreshold || !RepeatsPairwise(entries)) {
    MapNode* node = MapNode::MakeWithRoom(n, arena);
    Map::Entry* room = node->room();
    for (size_t i = 0; i < n; ++i) new (room + i) Map::Entry(std::move(entries[i]));
    Map& m = node->map;
    m.data_ = room;
    m.size_ = static_cast<uint32_t>(n);
    m.capacity_ = static_cast<uint32_t>(n);
    // Set before the value can be destroyed, so that the map will not try to delete memory that is
    // part of its node.
    m.borrowed_ = 1;
    Value v;
    v.SetHeap(Kind::kMap, node);
    // For a map with no index this is always true, as its keys were compared above. For a larger
    // one, false means a repeated key.
    if (m.BuildIndex()) return v;
    // Moves the entries back for the slow path below. v then goes out of scope and frees the node
    // with its moved-from entries.
    for (size_t i = 0; i < n; ++i) entries[i] = std::move(room[i]);
  }
  Map m;
  m.Reserve(n);
  // The last value of a repeated key wins, at the key's first position: a=1, b=2, a=3 becomes a=3,
  // b=2. This map is built outside the arena even when there is one.
  for (Map::Entry& e : entries) m.Set(std::move(e.first), std::move(e.second));
  return Value(std::move(m));
}

// ---- Arena ----

namespace {
// Limits for the first block: a hint of 10 gives 256 bytes, 1000 gives 2000, and 100000 gives
// 65536.
constexpr size_t kMinBlock = 256;
constexpr size_t kMaxBlock = 64 * 1024;
}  // namespace

ValueArena::ValueArena(size_t size_hint) noexcept
    // A reader's tree takes about twice its text.
    : next_(std::clamp<size_t>(size_hint * 2, kMinBlock, kMaxBlock)) {}

ValueArena::~ValueArena() { Retire(); }

void* ValueArena::Take(size_t bytes, uint32_t& block) {
  // Rounding up, 13 to 16 for example, keeps each payload on a multiple of 8, so the offset
  // divided by 8 below is exact.
  bytes = (bytes + 7) & ~size_t{7};
  // Large payloads take an allocation of their own rather than a block
  // they would leave half used.
  if (bytes > kMaxBlock / 4) {
    block = 0;
    return ::operator new(bytes);
  }
  // What is left of the old block is given up; later payloads go into the new one.
  if (static_cast<size_t>(end_ - at_) < bytes) NewBlock(bytes);
  // The first payload sits just after the block's head, so an offset is never 0, the mark of a
  // separate allocation.
  block = static_cast<uint32_t>((at_ - reinterpret_cast<char*>(block_)) / 8);
  void* p = at_;
  at_ += bytes;
  ++placed_;
  return p;
}

void ValueArena::NewBlock(size_t bytes) {
  Retire();
  // A payload larger than the planned block gets a block that just fits it: with 256 planned and
  // 1000 bytes to place, the block is that size plus the head, and the next one is planned at 512.
  size_t size = std::max(next_, bytes + sizeof(detail::ArenaBlock));
  next_ = std::min(next_ * 2, kMaxBlock);
  void* mem = ::operator new(size);
  block_ = new (mem) detail::ArenaBlock{detail::kBuilderHold};
  at_ = static_cast<char*>(mem) + sizeof(detail::ArenaBlock);
  end_ = static_cast<char*>(mem) + size;
  placed_ = 0;
}

void ValueArena::Retire() noexcept {
  if (!block_) return;
  // Keep one count for each payload placed; the block goes now when all of
  // them have gone already.
  uint64_t give = detail::kBuilderHold - placed_;
  // With three payloads placed, the hold minus 3 is taken away. If one has already been freed, the
  // count drops to 2 and the last FreeStorage deletes the block; if all three have, the old count
  // equals what is taken and the block is deleted here.
  if (block_->live.fetch_sub(give, std::memory_order_acq_rel) == give) ::operator delete(block_);
  block_ = nullptr;
  at_ = end_ = nullptr;
}

Value ValueArena::String(std::string_view s) {
  Value v;
  v.SetString(Kind::kString, s, this);
  return v;
}

Value ValueArena::Number(std::string_view text) {
  Value v;
  v.SetString(Kind::kNumber, text, this);
  return v;
}

Value ValueArena::MakeList(List items) {
  Value v;
  // Only the node goes into the arena; the list arrives already built and is moved into it.
  v.SetHeap(Kind::kList, MakeNode<ListNode>(sizeof(ListNode), this, std::move(items)));
  return v;
}

Value ValueArena::MapFrom(std::span<Map::Entry> entries) { return Value::MapInto(entries, this); }

// ---- Type names, equality, ordering ----

std::string GoTypeName(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: return "<nil>";
    case Kind::kBool: return "bool";
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat: return std::string(NumTypeName(v.num_type()));
    case Kind::kNumber: return "json.Number";
    case Kind::kString: return "string";
    case Kind::kTime: return "time.Time";
    case Kind::kDuration: return "time.Duration";
    case Kind::kList:
      switch (v.elem_type()) {
        case ElemType::kString: return "[]string";
        case ElemType::kInt: return "[]int";
        case ElemType::kAny: break;
      }
      return "[]interface {}";
    case Kind::kMap: return "map[string]interface {}";
    case Kind::kRecord: {
      const RecordRef& r = v.AsRecord();
      return (r.is_mutable ? "*" : "") + r.type->name();
    }
  }
  return "<nil>";
}

namespace {

std::partial_ordering CompareNumbers(const Value& a, const Value& b) {
  // Integers are compared exactly first, because doubles would merge neighbours such as 2^53 and
  // 2^53 + 1. Whole floats take part too, so 3 equals 3.0.
  std::optional<int64_t> ai = a.ToInt64(), bi = b.ToInt64();
  if (ai && bi) return *ai <=> *bi;
  // Reached when a side is not an int64, as with the largest uint64 against 1. Number text such as
  // "1e3" fails both integer forms and is compared as a double.
  std::optional<uint64_t> au = a.ToUint64(), bu = b.ToUint64();
  if (au && bu) return *au <=> *bu;
  // One side negative integer, the other above int64: the order is clear.
  if (ai && bu && *ai < 0) return std::partial_ordering::less;
  if (au && bi && *bi < 0) return std::partial_ordering::greater;
  std::optional<double> ad = a.ToDouble(), bd = b.ToDouble();
  // Number text that does not parse is unordered, so Equal finds it different even from the same
  // text.
  if (!ad || !bd) return std::partial_ordering::unordered;
  return *ad <=> *bd;
}

// Compares two values one level down, queueing the pairs of children
// still to compare so that deep values need no deep recursion.
bool EqualShallow(const Value& a, const Value& b, std::vector<std::pair<const Value*, const Value*>>& todo) {
  // Comes before the kind test so that an int can equal a float or number text, and before SameAs
  // so that NaN stays unequal to itself.
  if (a.IsNumeric() && b.IsNumeric()) return CompareNumbers(a, b) == 0;
  if (a.kind() != b.kind()) return false;
  // Values that share a node are taken as equal without walking their contents.
  if (a.SameAs(b)) return true;
  switch (a.kind()) {
    case Kind::kNull: return true;
    case Kind::kBool: return a.AsBool() == b.AsBool();
    case Kind::kString: return a.AsString() == b.AsString();
    case Kind::kDuration:
    case Kind::kTime: return Compare(a, b) == 0;
    case Kind::kList: {
      const List& x = a.AsList();
      const List& y = b.AsList();
      if (x.size() != y.size()) return false;
      // The queued pointers refer into a and b, which must not change until Equal is done.
      for (size_t i = 0; i < x.size(); ++i) todo.emplace_back(&x[i], &y[i]);
      return true;
    }
    case Kind::kMap: {
      const Map& x = a.AsMap();
      const Map& y = b.AsMap();
      // Keys are unique within a map, so with equal sizes, finding each key of x in y proves that
      // the key sets match. The order of the entries does not matter.
      if (x.size() != y.size()) return false;
      for (const auto& [k, item] : x) {
        const Value* other = y.Find(k);
        if (!other) return false;
        todo.emplace_back(&item, other);
      }
      return true;
    }
    case Kind::kRecord: {
      const RecordRef& x = a.AsRecord();
      const RecordRef& y = b.AsRecord();
      // Records are equal by identity, the same object seen as the same type; their fields are not
      // compared.
      return x.object == y.object && x.type == y.type;
    }
    default: return false;
  }
}

}  // namespace

bool Equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> todo;
  if (!EqualShallow(a, b, todo)) return false;
  // Pairs come off the back, so the last children are compared first. That does not affect the
  // result, as one unequal pair settles it.
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (!EqualShallow(*x, *y, todo)) return false;
  }
  return true;
}

std::partial_ordering Compare(const Value& a, const Value& b) {
  if (a.IsNumeric() && b.IsNumeric()) return CompareNumbers(a, b);
  // Values of different kinds have no order, and neither do nulls, bools, lists, maps or records
  // among themselves, even when Equal holds for them.
  if (a.kind() != b.kind()) return std::partial_ordering::unordered;
  switch (a.kind()) {
    case Kind::kString: return a.AsString().compare(b.AsString()) <=> 0;
    case Kind::kDuration: return a.AsDuration() <=> b.AsDuration();
    case Kind::kTime: {
      const TimeValue& x = a.AsTime();
      const TimeValue& y = b.AsTime();
      // Nanoseconds only break a tie between equal seconds. Nothing else in the two times is
      // looked at, here or in Equal, which calls this for times.
      if (x.unix_seconds != y.unix_seconds) return x.unix_seconds <=> y.unix_seconds;
      return x.nanos <=> y.nanos;
    }
    default: return std::partial_ordering::unordered;
  }
}

}  // namespace platform::value
