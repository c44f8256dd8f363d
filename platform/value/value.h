// The dynamic value model: what Go code gets from interface{} and reflection.
//
// A Value is null, a bool, a signed or unsigned 64-bit integer, a 64- or
// 32-bit float, an exact number text as read from JSON, a string, a time, a
// duration, a list, an ordered map with string keys, or a host record (a C++
// object described by a RecordType, see record.h). Templates, the JSON and
// YAML readers and writers, and the table builder all work on Values.
//
// A Value is 16 bytes and cheap to copy: scalars and strings of up to 14
// bytes live inline, everything else in a shared, reference-counted payload
// (which the JSON reader places in a ValueArena, see below).
// Lists and maps are copy-on-write: MutableList()/MutableMap() clone the
// payload first when another Value shares it.
//
//   Value v = Value::MakeMap({{"name", "web"}, {"replicas", 3}});
//   v.MutableMap().Set("ready", true);
//   for (const auto& [key, item] : v.AsMap()) ...     // insertion order
//   for (const auto* entry : v.AsMap().Sorted()) ...  // Go's sorted-key order
#pragma once

#include <atomic>
#include <bit>
#include <chrono>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::value {

enum class Kind : uint8_t {
  kNull,
  kBool,
  kInt,     // signed integer; NumType says which Go type
  kUint,    // unsigned integer; NumType says which Go type
  kFloat,   // float64, or float32 when NumType is kFloat32
  kNumber,  // exact number text as read (Go's json.Number)
  kString,
  kTime,
  kDuration,  // nanoseconds (Go's time.Duration)
  kList,
  kMap,
  kRecord,
};

// The Go type a number came from; it decides what %T prints, and float32
// decides how a float prints (float32(0.1) prints 0.1, not 0.10000000149).
enum class NumType : uint8_t {
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kUintptr,
  kFloat32,
  kFloat64,
};

// Go's name for a number type ("int", "uint8", "float32", ...).
std::string_view NumTypeName(NumType type);

// The Go type of a C++ integer type: int and unsigned are Go's int and
// uint, the others go by their size.
template <class I>
constexpr NumType IntNumType() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1)
      return NumType::kInt8;
    else if constexpr (sizeof(I) == 2)
      return NumType::kInt16;
    else if constexpr (std::same_as<I, int>)
      return NumType::kInt;
    else if constexpr (sizeof(I) == 4)
      return NumType::kInt32;
    else
      return NumType::kInt64;
  } else {
    if constexpr (sizeof(I) == 1)
      return NumType::kUint8;
    else if constexpr (sizeof(I) == 2)
      return NumType::kUint16;
    else if constexpr (std::same_as<I, unsigned>)
      return NumType::kUint;
    else if constexpr (sizeof(I) == 4)
      return NumType::kUint32;
    else
      return NumType::kUint64;
  }
}

// The Go element type of a list: interface{} for lists read from data, or
// the element type of a typed slice a function returned ([]string, []int),
// which %T shows and reflect.DeepEqual tells apart.
enum class ElemType : uint8_t { kAny, kString, kInt };

// A point in time with the UTC offset it was read or made in (Go's
// time.Time without the monotonic reading). The zone name is kept for
// printing ("UTC", "CET"), empty when only the offset is known.
// The default is Go's zero time, January 1 of year 1, UTC.
struct TimeValue {
  int64_t unix_seconds = -62135596800;
  int32_t nanos = 0;           // 0..999999999
  int32_t offset_seconds = 0;  // east of UTC
  std::string zone = "UTC";

  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

class Value;
class Key;
class Map;
class RecordType;
class ValueArena;

// A host record as a Value holds it: the object, its descriptor, whether it
// may be changed through this Value, and what keeps it alive (empty when the
// record is borrowed and the caller guarantees its lifetime).
struct RecordRef {
  void* object = nullptr;
  const RecordType* type = nullptr;
  bool is_mutable = false;
  std::shared_ptr<void> owner;
};

namespace detail {
// Base of the shared payloads. The count is atomic so that Values may be
// read from several threads at once; mutation needs a uniquely held payload.
// Payloads are freed by kind (see Value::Release), so there is no vtable.
struct Node {
  mutable std::atomic<uint32_t> refs{1};
  // How far back the start of the ValueArena block holding the node is, in
  // 8-byte steps; 0 for a node allocated on its own.
  uint32_t block = 0;
};
struct ArenaBlock;
template <class T>
concept GoInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
                    !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;
}  // namespace detail

using List = std::vector<Value>;

class Value {
 public:
  Value() noexcept { SetTag(Kind::kNull, 0); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  // Implicit conversions from the obvious C++ types. C++ int, long, short and
  // signed char map to Go int, int64, int16 and int8; unsigned ones to uint,
  // uint64, uint16 and uint8. Use Int/Uint for another Go type.
  template <class B>
  requires std::same_as<B, bool> Value(B b)
  noexcept {
    SetTag(Kind::kBool, 0);
    u_.b = b;
  }
  template <detail::GoInteger I>
  Value(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
      SetTag(Kind::kInt, static_cast<uint8_t>(IntNumType<I>()));
      u_.i = static_cast<int64_t>(i);
    } else {
      SetTag(Kind::kUint, static_cast<uint8_t>(IntNumType<I>()));
      u_.u = static_cast<uint64_t>(i);
    }
  }
  Value(double f) noexcept {
    SetTag(Kind::kFloat, static_cast<uint8_t>(NumType::kFloat64));
    u_.f = f;
  }
  Value(float f) noexcept {
    SetTag(Kind::kFloat, static_cast<uint8_t>(NumType::kFloat32));
    u_.f = f;
  }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(const Key& key);
  Value(List list);
  Value(Map map);
  Value(std::chrono::nanoseconds d) noexcept {
    SetTag(Kind::kDuration, 0);
    u_.i = d.count();
  }
  Value(TimeValue t);

  // Named constructors.
  static Value Null() noexcept { return Value(); }
  static Value Int(int64_t i, NumType type = NumType::kInt) noexcept;
  static Value Uint(uint64_t u, NumType type = NumType::kUint) noexcept;
  static Value Float(double f) noexcept { return Value(f); }
  // Exact number text, kept verbatim ("1.50", "12345678901234567890"). The
  // text is not checked; readers pass only valid JSON number text.
  static Value Number(std::string_view text);
  static Value String(std::string_view s) { return Value(s); }
  static Value MakeList(List items = {});
  static Value MakeList(std::initializer_list<Value> items) { return MakeList(List(items)); }
  // A list of that Go element type; the items must be strings or Go ints.
  static Value TypedList(List items, ElemType elem);
  static Value MakeMap();
  static Value MakeMap(std::initializer_list<std::pair<std::string_view, Value>> entries);
  // A map of the entries, moved out of them, held with its entries in one
  // allocation: what readers build. A repeated key keeps its first position
  // and its last value, as Set would.
  static Value MapFrom(std::span<std::pair<Key, Value>> entries);
  // A host record (see record.h for Ref/Own/Shared that fill this in).
  static Value Record(RecordRef ref);

  // Kind queries.
  Kind kind() const noexcept { return static_cast<Kind>(tag_[kKindByte]); }
  // The Go number type for kInt, kUint and kFloat.
  NumType num_type() const noexcept { return static_cast<NumType>(tag_[kAuxByte]); }
  // The element type of a list (kAny for other kinds).
  ElemType elem_type() const noexcept { return IsList() ? static_cast<ElemType>(tag_[kAuxByte]) : ElemType::kAny; }
  bool IsNull() const noexcept { return kind() == Kind::kNull; }
  bool IsBool() const noexcept { return kind() == Kind::kBool; }
  bool IsInt() const noexcept { return kind() == Kind::kInt; }
  bool IsUint() const noexcept { return kind() == Kind::kUint; }
  bool IsFloat() const noexcept { return kind() == Kind::kFloat; }
  bool IsNumberText() const noexcept { return kind() == Kind::kNumber; }
  // Any of kInt, kUint, kFloat, kNumber.
  bool IsNumeric() const noexcept;
  bool IsString() const noexcept { return kind() == Kind::kString; }
  bool IsTime() const noexcept { return kind() == Kind::kTime; }
  bool IsDuration() const noexcept { return kind() == Kind::kDuration; }
  bool IsList() const noexcept { return kind() == Kind::kList; }
  bool IsMap() const noexcept { return kind() == Kind::kMap; }
  bool IsRecord() const noexcept { return kind() == Kind::kRecord; }

  // Accessors; each requires the matching kind (checked by assertion in
  // debug builds; a wrong kind gives a neutral value, never a crash).
  bool AsBool() const noexcept { return IsBool() && u_.b; }
  int64_t AsInt() const noexcept { return IsInt() ? u_.i : 0; }
  uint64_t AsUint() const noexcept { return IsUint() ? u_.u : 0; }
  double AsFloat() const noexcept { return IsFloat() ? u_.f : 0; }
  // The text of a kNumber, or of a kString; empty for other kinds.
  std::string_view AsString() const noexcept;
  std::string_view AsNumberText() const noexcept { return IsNumberText() ? AsString() : std::string_view(); }
  std::chrono::nanoseconds AsDuration() const noexcept { return std::chrono::nanoseconds(IsDuration() ? u_.i : 0); }
  // Empty TimeValue for other kinds.
  const TimeValue& AsTime() const noexcept;
  // Empty list / map for other kinds.
  const List& AsList() const noexcept;
  const Map& AsMap() const noexcept;
  // Null RecordRef (object == nullptr) for other kinds.
  const RecordRef& AsRecord() const noexcept;

  // Mutable access to a list or map, cloning the payload first if it is
  // shared. A null Value becomes an empty list / map; any other kind is
  // replaced by one. A typed list becomes []interface{}: what is put in
  // through this access is not checked against the element type.
  List& MutableList();
  Map& MutableMap();

  // Numeric conversions across kInt, kUint, kFloat and kNumber: the value
  // when it is representable exactly (ToInt64 of 1.5 or of 2^63 is empty),
  // ToDouble the nearest double.
  std::optional<int64_t> ToInt64() const noexcept;
  std::optional<uint64_t> ToUint64() const noexcept;
  std::optional<double> ToDouble() const noexcept;

  // Go's notion of empty, used by omitempty and template truthiness: null,
  // false, 0, "", an empty number text, a zero duration, and an empty list
  // or map. Records and times are never empty (Go structs are not).
  bool IsZero() const noexcept;
  // Length of a string (bytes), list or map; empty for other kinds.
  std::optional<size_t> Len() const noexcept;

  // Whether two Values share the same payload (or are the same scalar
  // bits); a cheap check before a deep comparison.
  bool SameAs(const Value& other) const noexcept;

  void swap(Value& other) noexcept;

 private:
  static constexpr int kSmallString = 14;
  static constexpr int kAuxByte = 14;           // NumType, ElemType of a list, or small-string length
  static constexpr int kKindByte = 15;          // Kind
  static constexpr uint8_t kHeapString = 0xFF;  // aux of a string held on the heap

  void SetTag(Kind kind, uint8_t aux) noexcept {
    u_.u = 0;
    tag_[kAuxByte] = aux;
    tag_[kKindByte] = static_cast<uint8_t>(kind);
  }
  bool OnHeap() const noexcept;
  void SetHeap(Kind kind, detail::Node* node) noexcept;
  void Release() noexcept;
  void SetString(Kind kind, std::string_view s, ValueArena* arena = nullptr);
  // MapFrom with the node placed in arena when there is one.
  static Value MapInto(std::span<std::pair<Key, Value>> entries, ValueArena* arena);

  friend class ValueArena;

  // Byte layout: [0..13] inline payload or 8-byte union, [14] aux, [15] kind.
  union {
    union {
      bool b;
      int64_t i;
      uint64_t u;
      double f;
      detail::Node* node;
    } u_;
    uint8_t tag_[16];
    char chars_[16];
  };
};
static_assert(sizeof(Value) == 16);

// A map key: a string of up to 7 bytes held inline, a longer one in a
// shared, reference-counted block, so that a map entry is a key and a
// Value in 24 bytes. Copies share the block (the count is atomic, as a
// Value's), and the readers give every repetition of a key in a document
// the one block. It reads as a std::string_view, and converts to a
// std::string (a copy) where one is asked for, as the keys of the past did.
class Key {
 public:
  Key() noexcept : word_(kEmpty) {}
  Key(std::string_view s);
  Key(const char* s) : Key(std::string_view(s)) {}
  Key(const std::string& s) : Key(std::string_view(s)) {}
  Key(const Key& other) noexcept : word_(other.word_) {
    if (Shared()) block()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Key(Key&& other) noexcept : word_(other.word_) { other.word_ = kEmpty; }
  Key& operator=(const Key& other) noexcept {
    Key copy(other);
    std::swap(word_, copy.word_);
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      Drop();
      word_ = other.word_;
      other.word_ = kEmpty;
    }
    return *this;
  }
  Key& operator=(std::string_view s) { return *this = Key(s); }
  ~Key() { Drop(); }

  std::string_view view() const noexcept {
    if (Shared()) return {block()->chars(), block()->size};
    return {bytes_ + 1, static_cast<size_t>(static_cast<unsigned char>(bytes_[0]) >> 1)};
  }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  char operator[](size_t i) const noexcept { return view()[i]; }
  std::string_view::const_iterator begin() const noexcept { return view().begin(); }
  std::string_view::const_iterator end() const noexcept { return view().end(); }
  bool starts_with(std::string_view p) const noexcept { return view().starts_with(p); }
  size_t find(std::string_view p, size_t pos = 0) const noexcept { return view().find(p, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  std::string_view substr(size_t pos, size_t n = std::string_view::npos) const { return view().substr(pos, n); }
  // Whether this key has a block that others share (a copy of it costs a
  // count, not an allocation).
  bool shared_block() const noexcept { return Shared(); }

  friend bool operator==(const Key& a, const Key& b) noexcept { return a.word_ == b.word_ || a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) noexcept {
    return a.view().compare(b) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Key& a, const char* b) noexcept { return a.view().compare(b) <=> 0; }
  friend std::strong_ordering operator<=>(const Key& a, const std::string& b) noexcept {
    return a.view().compare(b) <=> 0;
  }
  friend std::string operator+(const Key& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
  }
  friend std::string operator+(std::string_view a, const Key& b) {
    std::string out(a);
    out += b.view();
    return out;
  }
  friend std::string operator+(const std::string& a, const Key& b) { return std::string_view(a) + b; }
  friend std::string operator+(const char* a, const Key& b) { return std::string_view(a) + b; }

 private:
  friend class KeyCache;
  static constexpr size_t kInline = 7;
  // Inline: the first byte is the length times two plus one (so the word
  // is odd), the characters follow. Shared: the word is the block's
  // address, which is even.
  static constexpr uintptr_t kEmpty = 1;

  struct Block {
    std::atomic<uint32_t> refs;
    uint32_t size;
    const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
  };

  bool Shared() const noexcept { return (word_ & 1) == 0; }
  Block* block() const noexcept { return reinterpret_cast<Block*>(word_); }
  void Drop() noexcept {
    if (!Shared()) return;
    Block* b = block();
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(b);
  }

  union {
    uintptr_t word_;
    char bytes_[8];
  };
};
static_assert(sizeof(Key) == 8);
static_assert(std::endian::native == std::endian::little, "Key keeps its inline length in the word's low byte");

// The long keys a reader has made for one document, so that every
// repetition of a key shares its block: a document of a thousand records
// holds each of their field names once. Bounded: past kMaxKeys distinct
// keys, the others get blocks of their own.
class KeyCache {
 public:
  Key Get(std::string_view s);

 private:
  static constexpr size_t kMaxKeys = 2048;
  std::vector<Key> slots_;  // open addressing; empty keys are free slots
  size_t used_ = 0;
};

// An ordered map with string keys: insertion order is kept for YAML and host
// records, Sorted() gives Go's sorted-key view for printing and JSON. Set on
// an existing key replaces its value in place. Lookups are linear for small
// maps and hashed once a map grows.
//
// The entries are one array without slack when the map is built whole (the
// JSON reader's maps); a map a reader builds lives with its entries in one
// allocation (Value::MapFrom), or in one piece of a ValueArena block, and
// moves them out only when it grows.
class Map {
 public:
  using Entry = std::pair<Key, Value>;
  using const_iterator = const Entry*;
  using iterator = Entry*;

  Map() = default;
  Map(std::initializer_list<std::pair<std::string_view, Value>> entries);
  // From entries in order; a repeated key keeps its first position and its
  // last value, as Set would.
  explicit Map(std::vector<Entry>&& entries);
  Map(const Map& other);
  Map(Map&& other) noexcept;
  Map& operator=(const Map& other);
  Map& operator=(Map&& other) noexcept;
  ~Map();

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  // Iteration with mutable values; keys must not be changed through it.
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const Entry& at_index(size_t i) const { return data_[i]; }

  const Value* Find(std::string_view key) const noexcept;
  Value* Find(std::string_view key) noexcept;
  bool Contains(std::string_view key) const noexcept { return Find(key) != nullptr; }
  // Position of key in insertion order.
  std::optional<size_t> IndexOf(std::string_view key) const noexcept;

  // Inserts or replaces (in place, keeping the key's position).
  void Set(Key key, Value value);
  // The value for key, inserting null at the end if it is absent.
  Value& operator[](std::string_view key);
  // Removes key, keeping the order of the rest; returns whether it was there.
  bool Erase(std::string_view key);
  void Clear() noexcept;
  void Reserve(size_t n);

  // The entries ordered by key (byte-wise, as Go sorts strings).
  std::vector<const Entry*> Sorted() const;

  // The slots of the hash index that a map with room for capacity entries
  // keeps right after them in their block (none for a few entries); each
  // holds an entry's position + 1.
  static size_t IndexSlots(size_t capacity) noexcept;

 private:
  friend class Value;

  uint32_t* index() const noexcept { return reinterpret_cast<uint32_t*>(data_ + capacity_); }
  // Returns false when a key turns out to be present twice.
  bool BuildIndex() noexcept;
  bool IndexInsert(uint32_t position) noexcept;
  // Moves the entries into a block of their own with room for capacity.
  void Relocate(size_t capacity);
  // Takes other's entries; this map holds none.
  void TakeFrom(Map& other) noexcept;
  void FreeEntries() noexcept;

  Entry* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ : 31 = 0;
  // The entries are in the block of the node that holds this map, which
  // frees them; the map never frees them itself.
  uint32_t borrowed_ : 1 = 0;
};
static_assert(sizeof(Map) == 16);

// Storage for the payloads a reader makes for one document (long strings
// and number texts, maps with their entries, lists): blocks of up to 64 KiB
// instead of an allocation each, which for small payloads costs as much as
// the payload. What is placed here is a Value like any other: shared,
// changed and freed (on any thread) as usual, and a block goes once every
// payload in it has gone and the arena has moved on. Only the thread that
// owns the arena places payloads in it.
class ValueArena {
 public:
  // size_hint: the bytes of the text being read, which sizes the first
  // block, so that a small document takes a small block.
  explicit ValueArena(size_t size_hint = 0) noexcept;
  ~ValueArena();
  ValueArena(const ValueArena&) = delete;
  ValueArena& operator=(const ValueArena&) = delete;

  Value String(std::string_view s);
  Value Number(std::string_view text);
  Value MakeList(List items);
  // Value::MapFrom, placed here.
  Value MapFrom(std::span<Map::Entry> entries);

  // Room for bytes, 8-aligned; block receives what detail::Node::block
  // must hold for a node made there.
  void* Take(size_t bytes, uint32_t& block);

 private:
  void NewBlock(size_t bytes);
  void Retire() noexcept;

  detail::ArenaBlock* block_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  uint64_t placed_ = 0;  // nodes placed in the current block
  size_t next_;          // the size of the next block
};

// Go's %T name of a value: "<nil>", "bool", "int64", "float32",
// "json.Number", "string", "time.Time", "time.Duration", "[]interface {}"
// ("[]string", "[]int" for typed lists), "map[string]interface {}", or the record's type name ("*" first when the
// record is held mutably, as a Go pointer).
std::string GoTypeName(const Value& v);

// Deep equality. Numbers compare by value across kInt, kUint, kFloat and
// kNumber (1, 1.0 and "1.0" as number text are equal); maps compare as
// sets of entries regardless of order; records compare by identity (same
// object and type).
bool Equal(const Value& a, const Value& b);
inline bool operator==(const Value& a, const Value& b) { return Equal(a, b); }

// Ordering of two numbers (by value) or two strings (byte-wise), or two
// durations or times; unordered for anything else.
std::partial_ordering Compare(const Value& a, const Value& b);

// Go's time.Duration.String(): "1h2m3.5s", "150ms", "0s".
std::string DurationString(std::chrono::nanoseconds d);

// Go's time.Time.String() minus the monotonic part:
// "2006-01-02 15:04:05.999999999 -0700 MST".
std::string TimeString(const TimeValue& t);

// RFC 3339 with nanoseconds as Go's time.RFC3339Nano writes it
// ("2006-01-02T15:04:05.999999999Z07:00", trailing fraction zeros dropped),
// and the reader of RFC 3339 text (fraction optional, "Z" or an offset).
std::string FormatRfc3339(const TimeValue& t);
void AppendRfc3339(std::string& out, const TimeValue& t);
std::optional<TimeValue> ParseRfc3339(std::string_view text);

// Appends Go's %v text of v: lists as [a b], maps as map[k:v] with sorted
// keys, null as <nil>, records as {field ...} (&{...} when held mutably)
// or through their String method, floats in Go's shortest %v form.
void AppendGoText(std::string& out, const Value& v);
std::string GoText(const Value& v);

}  // namespace platform::value
