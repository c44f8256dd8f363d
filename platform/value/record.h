// Host records: C++ structs seen as Values through a descriptor written once
// per type, the stand-in for Go struct reflection.
//
// A type opts in with a free function found by argument-dependent lookup,
// usually defined in the type's .cc file:
//
//   struct Meta { std::string name; std::map<std::string, std::string> labels; };
//   struct Pod {
//     Meta meta;                        // embedded: its fields are promoted
//     std::string phase;
//     std::optional<int> replicas;      // pointer-like: nil vs set
//     std::vector<Container> containers;
//     std::string Describe(std::string_view prefix) const;
//     core::Result<int> Scale(int by);  // (value, error); changes the record
//   };
//   const RecordType& DescribeRecord(const Meta*);
//   const RecordType& DescribeRecord(const Pod*) {
//     static const RecordType type = RecordBuilder<Pod>("v1.Pod")
//         .Embed(&Pod::meta, R"(json:",inline")")
//         .Field("Phase", &Pod::phase, R"(json:"phase,omitempty" table:"PHASE")")
//         .Field("Replicas", &Pod::replicas, R"(json:"replicas,omitempty")")
//         .Field("Containers", &Pod::containers, R"(json:"containers")")
//         .Method("Describe", &Pod::Describe)
//         .Method("Scale", &Pod::Scale)
//         .Build();
//     return type;
//   }
//
// Values then hold a Pod by reference (Ref, mutable or read-only), as an
// owned read-only copy (Own), or shared and mutable (Shared, like a Go
// pointer). Fields read from a record alias the live object and keep its
// owner alive, so a template may call a changing method on a nested record.
//
// Two views of the fields exist, as in Go: the template view (Go names,
// embedded fields promoted, outer fields shadowing promoted ones, ambiguous
// names at one depth hidden) and the data view used by JSON and YAML (json
// tag names, `-` skipped, omitempty, embedded and `inline` records
// promoted, tagged names winning conflicts at one depth).
#pragma once

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::value {

// Go struct tags: `json:"name,omitempty" table:"NAME,wide" csv:"name"`.
class Tags {
 public:
  Tags() = default;
  explicit Tags(std::string_view text);
  // The value of key, like Go's StructTag.Lookup.
  std::optional<std::string_view> Get(std::string_view key) const;
  std::string_view text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct BindOptions {
  // Refuse map keys that match no field (json: unknown field "x").
  bool disallow_unknown_fields = false;
  // Match keys to field names ignoring case when no exact match exists, as
  // Go's encoding/json does.
  bool case_insensitive = true;
};

// A Value of the wrong kind or range for the C++ target (Go's
// UnmarshalTypeError): "cannot unmarshal string into Go struct field
// Pod.spec.replicas of type int". Readers prefix their own "json: ".
class BindError : public core::ErrorBase {
 public:
  BindError(std::string what, std::string go_type, std::string record, std::string field)
      : what_(std::move(what)), go_type_(std::move(go_type)), record_(std::move(record)), field_(std::move(field)) {}
  std::string Message() const override;
  const std::string& field() const { return field_; }

 private:
  std::string what_, go_type_, record_, field_;
};

// A key that matches no field while unknown fields are refused.
class UnknownFieldError : public core::ErrorBase {
 public:
  explicit UnknownFieldError(std::string key) : key_(std::move(key)) {}
  std::string Message() const override { return "unknown field \"" + key_ + "\""; }
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// Where binding is, for error messages.
struct BindState {
  const BindOptions& options;
  std::string_view record;               // innermost record's short type name
  std::vector<std::string_view> fields;  // data-view keys from the top (names the types hold)
  // Set by a decoder that reads into a copy of its caller's target, so that
  // a malformed text leaves the caller's as it was: the copy shares the
  // pointees of its shared pointers, which are then not read into. The read
  // stops at one with met_shared set, and the decoder reads the caller's
  // target its other way.
  bool copy_only = false;
  bool met_shared = false;

  core::Error TypeError(const Value& v, std::string go_type) const;
};

// How a member's value is held while it is read: who keeps the object alive
// and whether it may be changed. With alias false, records are copied.
struct Holder {
  std::shared_ptr<void> owner;
  bool is_mutable = false;
  bool alias = false;
};

class RecordType;

// A document read one piece at a time, straight into C++ types with no Value
// tree between. The JSON reader hands out one over a text it has checked
// whole, so a reader meets no syntax error. Callers ask only for what Peek
// says comes next, and read or Skip each value once; a call out of turn
// gets nothing from there on (no keys, no items, nulls), and whatever the
// caller then reports is its own error.
// A reader over text may meet a syntax error anywhere. From then on it
// reads as at the end of everything: Peek gives kNull, NextKey and NextItem
// false, ReadString an empty view, ReadValue the error and ReadRaw false,
// so that every codec's walk ends; whoever made the reader reports the
// syntax error, which wins over whatever the codec returned.
class DataReader {
 public:
  enum class Next : uint8_t { kNull, kBool, kNumber, kString, kList, kMap };
  virtual ~DataReader() = default;
  virtual Next Peek() = 0;
  // The next value whole, made as the reader makes Values.
  virtual core::Status ReadValue(Value& out) = 0;
  // The next value, a string; the view lasts until the next call.
  virtual std::string_view ReadString() = 0;
  // The next value, a map: NextKey gives each key in the order of the
  // text, repeats included (the caller then reads or skips its value), and
  // false after the last.
  virtual void BeginMap() = 0;
  virtual bool NextKey(std::string_view& key) = 0;
  // The next value, a list: NextItem is true before each item, false after
  // the last.
  virtual void BeginList() = 0;
  virtual bool NextItem() = 0;
  virtual void Skip() = 0;
  // The next value's text as it stands in the document, for a member kept
  // as text, when the reader holds JSON text and makes its numbers exact;
  // false, with nothing read, otherwise.
  virtual bool ReadRaw(std::string_view& /*text*/) { return false; }
};

// Reads the next value of r into x as FromValue would bind it, through the
// codec's Read where it has one, and through a Value otherwise.
template <class T>
core::Status ReadInto(T& x, DataReader& r, BindState& state);

// A document written one piece at a time, so that records are encoded
// straight to text without a Value tree in between; the JSON writer hands
// its text out through one. The calls nest as the document does: a value
// after each Item of a list and after each Key of a map.
class DataWriter {
 public:
  virtual ~DataWriter() = default;
  virtual void Null() = 0;
  virtual void Bool(bool b) = 0;
  virtual void Int(int64_t i) = 0;
  virtual void Uint(uint64_t u) = 0;
  // A float64, or a float32 when bits is 32; NaN and infinities fail.
  virtual core::Status Float(double f, int bits) = 0;
  virtual void String(std::string_view s) = 0;
  // A time in the writer's form; years it cannot write fail.
  virtual core::Status Time(const TimeValue& t) = 0;
  // A list of the given number of items; a writer keeping text makes room
  // for them all once the first shows their size.
  virtual void BeginList(size_t items) = 0;
  virtual void Item() = 0;
  virtual void EndList() = 0;
  virtual void BeginMap() = 0;
  virtual void Key(std::string_view key) = 0;
  virtual void EndMap() = 0;
  // Any value whole, written as the writer writes Values: what codecs
  // without a Write of their own, and records with marshal hooks, give.
  virtual core::Status WriteValue(const Value& v) = 0;
  // A value given as JSON text that json::CanWriteRaw accepts, written as
  // its value would be, when the writer writes JSON text; false, with
  // nothing written, otherwise.
  virtual bool Raw(std::string_view /*json_text*/) { return false; }
  // Whether records are nested so deep here that they go through
  // WriteValue, whose walk keeps its stack on the heap: a cycle of shared
  // records then ends in the writer's depth error, not a stack overflow.
  virtual bool Deep() const = 0;
  // Whether the records being written are held changeable; a Go pointer's
  // type name ("*v1.Pod") in hook errors says so, as the Values would.
  virtual bool MutableRecords() const { return false; }
};

// Writes x to w as the Value ValueCodec<T>::Get gives would be written,
// through the codec's Write where it has one.
template <class T>
core::Status WriteFrom(const T& x, DataWriter& w);

template <class T>
concept HostRecord = requires(const T* p) {
  { DescribeRecord(p) } -> std::same_as<const RecordType&>;
};

template <HostRecord T>
const RecordType& Describe() {
  return DescribeRecord(static_cast<const T*>(nullptr));
}

// Type-erased access to one member of a record.
class FieldAccess {
 public:
  virtual ~FieldAccess() = default;
  virtual Value Get(const void* obj, const Holder& holder) const = 0;
  virtual core::Status Set(void* obj, const Value& v, BindState& state) const = 0;
  // The next value of r into the member, as Set would bind it.
  virtual core::Status Read(void* obj, DataReader& r, BindState& state) const {
    Value v;
    if (core::Status s = r.ReadValue(v); s) return s;
    return Set(obj, v, state);
  }
  // The member written to w, as the Value Get gives would be.
  virtual core::Status Write(const void* obj, DataWriter& w) const {
    return w.WriteValue(Get(obj, Holder{nullptr, w.MutableRecords(), true}));
  }
  // Go's omitempty emptiness of the member.
  virtual bool IsZero(const void* obj) const = 0;
  virtual std::string GoType() const = 0;
  // For a record member (also through optional and smart pointers): its
  // descriptor and address; create makes an absent one first, otherwise an
  // absent one gives nullptr.
  virtual const RecordType* Record() const = 0;
  virtual void* RecordAddress(void* obj, bool create) const = 0;
  // Whether the member is a shared pointer whose pointee another holder
  // shares (see BindState::copy_only).
  virtual bool SharesPointee(const void* /*obj*/) const { return false; }
};

struct Field {
  std::string name;  // Go field name, used by templates
  Tags tags;
  // Read from the json tag.
  std::string json_name;  // the tag's name, or the Go name
  bool json_named = false;
  bool omitempty = false;
  bool skip = false;      // json:"-"
  bool inline_ = false;   // json:",inline"
  bool embedded = false;  // Go anonymous field
  std::shared_ptr<const FieldAccess> access;

  Value Get(const RecordRef& record) const;
  core::Status Set(void* obj, const Value& v, BindState& state) const { return access->Set(obj, v, state); }
  bool IsZero(const void* obj) const { return access->IsZero(obj); }
  const RecordType* record_type() const { return access->Record(); }
};

// A callable method. Go templates call methods that return one value, or a
// value and an error (returns_error); call yields the error as a failure.
struct Method {
  std::string name;
  int arity = 0;
  bool variadic = false;  // the last parameter takes any number of args
  bool returns_error = false;
  bool mutates = false;                  // needs a mutable record (a Go pointer receiver)
  std::vector<std::string> param_types;  // Go type names, for messages
  std::function<core::Result<Value>(void* self, std::span<const Value> args)> call;
};

// How a record is written as data and read from it, replacing the field
// walk (Go's MarshalJSON/UnmarshalJSON), e.g. for exact decimals.
using MarshalHook = std::function<core::Result<Value>(const void* obj)>;
using UnmarshalHook = std::function<core::Status(void* obj, const Value& v)>;

class RecordType {
 public:
  // A field reached from the outer record: the chain of embedded fields,
  // the field itself last.
  struct FieldPath {
    std::vector<const Field*> path;
    const Field& field() const { return *path.back(); }
  };
  struct MethodPath {
    std::vector<const Field*> embedded;  // the embedded fields to walk first
    const Method* method = nullptr;
  };
  // A field in the data view.
  struct DataField {
    std::string name;
    FieldPath path;
    bool omitempty = false;
    // For reading: the field's own access, and whether it sits in the record
    // itself rather than behind embedded ones.
    const FieldAccess* access = nullptr;
    bool direct = false;
  };

  RecordType(std::string name, std::vector<Field> fields, std::vector<Method> methods, MarshalHook marshal,
             UnmarshalHook unmarshal);
  RecordType(RecordType&&) noexcept;
  ~RecordType();

  // The Go type name for %T ("v1.Pod"); short_name() without the package.
  const std::string& name() const { return name_; }
  std::string_view short_name() const;
  std::span<const Field> fields() const { return fields_; }
  std::span<const Method> methods() const { return methods_; }

  // Template view: the field or method of that Go name, promoted through
  // embedded records; nullptr when absent or ambiguous.
  const FieldPath* FindField(std::string_view go_name) const;
  const MethodPath* FindMethod(std::string_view name) const;

  // Data view, in declaration order with promoted fields in place.
  std::span<const DataField> DataFields() const;
  const DataField* FindDataField(std::string_view key, bool case_insensitive) const;

  const MarshalHook& marshal() const { return marshal_; }
  const UnmarshalHook& unmarshal() const { return unmarshal_; }

  // Binds a map (or what the unmarshal hook accepts) into obj, a T.
  core::Status Bind(void* obj, const Value& v, BindState& state) const;
  // The same from the next value of r, with the same results and errors.
  core::Status Read(void* obj, DataReader& r, BindState& state) const;
  // Writes obj, a T, to w as its Value would be written: the data view's
  // fields, or the marshal hook's value.
  core::Status Write(const void* obj, DataWriter& w) const;

 private:
  struct Views;
  const Views& views() const;

  std::string name_;
  std::vector<Field> fields_;
  std::vector<Method> methods_;
  MarshalHook marshal_;
  UnmarshalHook unmarshal_;
  std::unique_ptr<Views> views_;
  size_t short_name_at_ = 0;  // where short_name() starts in name_
};

// Walks a path from a record to the object holding its last field; nullptr
// when an embedded pointer on the way is nil (and create is false).
void* WalkEmbedded(void* obj, const RecordType::FieldPath& path, bool create);

// The value of a field path read from a record.
Value GetPath(const RecordRef& record, const RecordType::FieldPath& path);

// The record-as-data walk every encoder shares: the next field of the data
// view from *index on that an encoder writes, with its value in out, or
// nullptr at the end. Fields behind a nil embedded pointer are hidden, and
// omitempty is judged on the C++ member, not on the converted Value, as Go
// judges the Go field: a set optional holding 0 (a pointer to 0) is kept,
// a plain 0 is left out.
const RecordType::DataField* NextDataField(const RecordRef& record, size_t& index, Value& out);

// Template-view access on a record Value. Errors name the type and field.
core::Result<Value> GetField(const Value& record, std::string_view go_name);
core::Result<Value> CallMethod(const Value& record, std::string_view name, std::span<const Value> args);

// ---- Conversions between C++ types and Values ----

// ValueCodec<T> converts a T to and from a Value; specialise it for a type
// of your own that is not a record. Members: Get, Set, IsZero, GoType,
// Record (the descriptor for record-like types, or nullptr), Address (the
// record inside, for pointer-like types); optionally Read and Write, which
// take the value from a DataReader and give it to a DataWriter with the
// results Set and Get would give, without a Value in between.
template <class T, class = void>
struct ValueCodec;

template <class T>
Value ToValue(const T& x) {
  return ValueCodec<T>::Get(x, Holder{});
}

template <class T>
core::Status FromValue(const Value& v, T& out, const BindOptions& options = {}) {
  BindState state{options, {}, {}};
  return ValueCodec<T>::Set(out, v, state);
}

// Record Values.
template <HostRecord T>
Value Ref(T& obj) {
  return Value::Record(RecordRef{&obj, &Describe<T>(), true, nullptr});
}
template <HostRecord T>
Value Ref(const T& obj) {
  return Value::Record(RecordRef{const_cast<T*>(&obj), &Describe<T>(), false, nullptr});
}
template <HostRecord T>
Value Own(T obj) {
  auto owned = std::make_shared<T>(std::move(obj));
  void* p = owned.get();
  return Value::Record(RecordRef{p, &Describe<T>(), false, std::move(owned)});
}
template <HostRecord T>
Value Shared(std::shared_ptr<T> obj) {
  if (!obj) return Value();
  void* p = obj.get();
  return Value::Record(RecordRef{p, &Describe<T>(), true, std::move(obj)});
}
// The T a Value holds, or nullptr; MutableRecordAs also when read-only.
template <HostRecord T>
const T* RecordAs(const Value& v) {
  const RecordRef& r = v.AsRecord();
  return r.type == &Describe<T>() ? static_cast<const T*>(r.object) : nullptr;
}
template <HostRecord T>
T* MutableRecordAs(const Value& v) {
  const RecordRef& r = v.AsRecord();
  return r.type == &Describe<T>() && r.is_mutable ? static_cast<T*>(r.object) : nullptr;
}

namespace detail {

core::Error MismatchError(const Value& v, std::string_view go_type, BindState& state);
// The mismatch error for the next value of r, which is then read.
core::Status ReadMismatch(DataReader& r, std::string_view go_type, BindState& state);
// Whether x's pointee is shared with another holder: only a shared_ptr's
// can be.
template <class P>
bool SharesPointee(const P& x) {
  if constexpr (requires { x.use_count(); })
    return x.use_count() > 1;
  else
    return false;
}
// The stop of a read into a copy at a shared pointee (BindState::copy_only).
core::Status SharedPointee(BindState& state);

// A record-less codec base.
struct ScalarCodec {
  static const RecordType* Record() { return nullptr; }
  static void* Address(void*, bool) { return nullptr; }
};

}  // namespace detail

template <>
struct ValueCodec<Value> : detail::ScalarCodec {
  static Value Get(const Value& x, const Holder&) { return x; }
  static core::Status Set(Value& x, const Value& v, BindState&) {
    x = v;
    return {};
  }
  static core::Status Read(Value& x, DataReader& r, BindState&) { return r.ReadValue(x); }
  static core::Status Write(const Value& x, DataWriter& w) { return w.WriteValue(x); }
  static bool IsZero(const Value& x) { return x.IsNull(); }
  static std::string GoType() { return "interface {}"; }
};

template <>
struct ValueCodec<bool> : detail::ScalarCodec {
  static Value Get(bool x, const Holder&) { return Value(x); }
  static core::Status Set(bool& x, const Value& v, BindState& state) {
    if (v.IsNull()) return {};
    if (!v.IsBool()) return detail::MismatchError(v, "bool", state);
    x = v.AsBool();
    return {};
  }
  static core::Status Write(bool x, DataWriter& w) {
    w.Bool(x);
    return {};
  }
  static bool IsZero(bool x) { return !x; }
  static std::string GoType() { return "bool"; }
};

template <detail::GoInteger T>
struct ValueCodec<T> : detail::ScalarCodec {
  static constexpr NumType kType = IntNumType<T>();
  static Value Get(T x, const Holder&) {
    if constexpr (std::is_signed_v<T>)
      return Value::Int(x, kType);
    else
      return Value::Uint(x, kType);
  }
  static core::Status Set(T& x, const Value& v, BindState& state) {
    if (v.IsNull()) return {};
    if constexpr (std::is_signed_v<T>) {
      std::optional<int64_t> n = v.ToInt64();
      if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
        return detail::MismatchError(v, GoType(), state);
      x = static_cast<T>(*n);
    } else {
      std::optional<uint64_t> n = v.ToUint64();
      if (!n || *n > std::numeric_limits<T>::max()) return detail::MismatchError(v, GoType(), state);
      x = static_cast<T>(*n);
    }
    return {};
  }
  static core::Status Write(T x, DataWriter& w) {
    if constexpr (std::is_signed_v<T>)
      w.Int(x);
    else
      w.Uint(x);
    return {};
  }
  static bool IsZero(T x) { return x == 0; }
  static std::string GoType() { return std::string(NumTypeName(kType)); }
};

template <std::floating_point T>
struct ValueCodec<T> : detail::ScalarCodec {
  static Value Get(T x, const Holder&) { return Value(x); }
  static core::Status Set(T& x, const Value& v, BindState& state) {
    if (v.IsNull()) return {};
    std::optional<double> d = v.IsNumeric() ? v.ToDouble() : std::nullopt;
    if (!d || std::isinf(*d) || (std::is_same_v<T, float> && std::fabs(*d) > std::numeric_limits<float>::max()))
      return detail::MismatchError(v, GoType(), state);
    x = static_cast<T>(*d);
    return {};
  }
  static core::Status Write(T x, DataWriter& w) {
    return w.Float(static_cast<double>(x), std::is_same_v<T, float> ? 32 : 64);
  }
  static bool IsZero(T x) { return x == 0; }
  static std::string GoType() { return std::is_same_v<T, float> ? "float32" : "float64"; }
};

template <>
struct ValueCodec<std::string> : detail::ScalarCodec {
  static Value Get(const std::string& x, const Holder&) { return Value(x); }
  static core::Status Set(std::string& x, const Value& v, BindState& state) {
    if (v.IsNull()) return {};
    if (!v.IsString()) return detail::MismatchError(v, "string", state);
    x = v.AsString();
    return {};
  }
  static core::Status Read(std::string& x, DataReader& r, BindState& state) {
    if (r.Peek() == DataReader::Next::kString) {
      // An empty string (the common case, a fresh record's) is made anew,
      // not assigned: model_bench's BM_WorkloadPageDecode runs in a third
      // of the time, with about the same instruction count.
      if (x.empty())
        x = std::string(r.ReadString());
      else
        x = r.ReadString();
      return {};
    }
    Value v;
    if (core::Status s = r.ReadValue(v); s) return s;
    return Set(x, v, state);
  }
  static core::Status Write(const std::string& x, DataWriter& w) {
    w.String(x);
    return {};
  }
  static bool IsZero(const std::string& x) { return x.empty(); }
  static std::string GoType() { return "string"; }
};

template <>
struct ValueCodec<std::chrono::nanoseconds> : detail::ScalarCodec {
  static Value Get(std::chrono::nanoseconds x, const Holder&) { return Value(x); }
  static core::Status Set(std::chrono::nanoseconds& x, const Value& v, BindState& state) {
    if (v.IsNull()) return {};
    if (v.IsDuration()) {
      x = v.AsDuration();
      return {};
    }
    std::optional<int64_t> n = v.ToInt64();
    if (!n) return detail::MismatchError(v, GoType(), state);
    x = std::chrono::nanoseconds(*n);
    return {};
  }
  static core::Status Write(std::chrono::nanoseconds x, DataWriter& w) {
    w.Int(x.count());
    return {};
  }
  static bool IsZero(std::chrono::nanoseconds x) { return x.count() == 0; }
  static std::string GoType() { return "time.Duration"; }
};

template <>
struct ValueCodec<TimeValue> : detail::ScalarCodec {
  static Value Get(const TimeValue& x, const Holder&) { return Value(x); }
  static core::Status Set(TimeValue& x, const Value& v, BindState& state);
  static core::Status Read(TimeValue& x, DataReader& r, BindState& state);
  static core::Status Write(const TimeValue& x, DataWriter& w) { return w.Time(x); }
  static bool IsZero(const TimeValue&) { return false; }
  static std::string GoType() { return "time.Time"; }
};

template <>
struct ValueCodec<Map> : detail::ScalarCodec {
  static Value Get(const Map& x, const Holder&) { return Value(x); }
  static core::Status Set(Map& x, const Value& v, BindState& state) {
    if (v.IsNull()) {
      x.Clear();
      return {};
    }
    if (!v.IsMap()) return detail::MismatchError(v, GoType(), state);
    x = v.AsMap();
    return {};
  }
  static bool IsZero(const Map& x) { return x.empty(); }
  static std::string GoType() { return "map[string]interface {}"; }
};

template <class E>
struct ValueCodec<std::vector<E>> : detail::ScalarCodec {
  static Value Get(const std::vector<E>& x, const Holder& holder) {
    List items;
    items.reserve(x.size());
    for (const E& e : x) items.push_back(ValueCodec<E>::Get(e, holder));
    return Value(std::move(items));
  }
  static core::Status Set(std::vector<E>& x, const Value& v, BindState& state) {
    if (v.IsNull()) {
      x.clear();
      return {};
    }
    if (!v.IsList()) return detail::MismatchError(v, GoType(), state);
    const List& items = v.AsList();
    x.clear();
    x.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (core::Status s = ValueCodec<E>::Set(x[i], items[i], state); s) return s;
    }
    return {};
  }
  static core::Status Read(std::vector<E>& x, DataReader& r, BindState& state) {
    DataReader::Next next = r.Peek();
    if (next == DataReader::Next::kNull) {
      r.Skip();
      x.clear();
      return {};
    }
    if (next != DataReader::Next::kList) return detail::ReadMismatch(r, GoType(), state);
    x.clear();
    r.BeginList();
    while (r.NextItem()) {
      // Read in place: a large record is not moved once more.
      if (core::Status s = ReadInto(x.emplace_back(), r, state); s) {
        x.pop_back();
        return s;
      }
    }
    return {};
  }
  static core::Status Write(const std::vector<E>& x, DataWriter& w) {
    w.BeginList(x.size());
    for (const E& e : x) {
      w.Item();
      if (core::Status s = WriteFrom(e, w); s) return s;
    }
    w.EndList();
    return {};
  }
  static bool IsZero(const std::vector<E>& x) { return x.empty(); }
  static std::string GoType() { return "[]" + ValueCodec<E>::GoType(); }
};

template <class E>
struct ValueCodec<std::map<std::string, E>> : detail::ScalarCodec {
  using M = std::map<std::string, E>;
  static Value Get(const M& x, const Holder& holder) {
    Map m;
    m.Reserve(x.size());
    for (const auto& [k, e] : x) m.Set(k, ValueCodec<E>::Get(e, holder));
    return Value(std::move(m));
  }
  static core::Status Set(M& x, const Value& v, BindState& state) {
    if (v.IsNull()) {
      x.clear();
      return {};
    }
    if (!v.IsMap()) return detail::MismatchError(v, GoType(), state);
    // Go decodes into an existing map, keeping entries the input lacks; an
    // entry the input has is decoded afresh, not into what it held.
    for (const auto& [k, item] : v.AsMap()) {
      auto [at, added] = x.try_emplace(k);
      if (!added) at->second = E{};
      if (core::Status s = ValueCodec<E>::Set(at->second, item, state); s) return s;
    }
    return {};
  }
  static core::Status Read(M& x, DataReader& r, BindState& state) {
    DataReader::Next next = r.Peek();
    if (next == DataReader::Next::kNull) {
      r.Skip();
      x.clear();
      return {};
    }
    if (next != DataReader::Next::kMap) return detail::ReadMismatch(r, GoType(), state);
    r.BeginMap();
    std::string_view key;
    while (r.NextKey(key)) {
      // A key the map holds already is decoded into a fresh element, as Go
      // does.
      auto [at, added] = x.try_emplace(std::string(key));
      if (!added) at->second = E{};
      if (core::Status s = ReadInto(at->second, r, state); s) return s;
    }
    return {};
  }
  // std::map's order is the sorted-key order maps are written in.
  static core::Status Write(const M& x, DataWriter& w) {
    w.BeginMap();
    for (const auto& [k, e] : x) {
      w.Key(k);
      if (core::Status s = WriteFrom(e, w); s) return s;
    }
    w.EndMap();
    return {};
  }
  static bool IsZero(const M& x) { return x.empty(); }
  static std::string GoType() { return "map[string]" + ValueCodec<E>::GoType(); }
};

// Pointer-like members: absent is nil (null), present is the pointee.
template <class P, class E>
struct PointerCodec {
  static Value Get(const P& x, const Holder& holder) { return x ? ValueCodec<E>::Get(*x, holder) : Value(); }
  static core::Status Set(P& x, const Value& v, BindState& state) {
    if (v.IsNull()) {
      x.reset();
      return {};
    }
    if (!x)
      Make(x);
    else if (state.copy_only && detail::SharesPointee(x))
      return detail::SharedPointee(state);
    return ValueCodec<E>::Set(*x, v, state);
  }
  static core::Status Read(P& x, DataReader& r, BindState& state) {
    if (r.Peek() == DataReader::Next::kNull) {
      r.Skip();
      x.reset();
      return {};
    }
    if (!x)
      Make(x);
    else if (state.copy_only && detail::SharesPointee(x))
      return detail::SharedPointee(state);
    return ReadInto(*x, r, state);
  }
  static core::Status Write(const P& x, DataWriter& w) {
    if (!x) {
      w.Null();
      return {};
    }
    return WriteFrom(*x, w);
  }
  static bool IsZero(const P& x) { return !x; }
  static std::string GoType() { return "*" + ValueCodec<E>::GoType(); }
  static const RecordType* Record() { return ValueCodec<E>::Record(); }
  static void* Address(void* obj, bool create) {
    P& x = *static_cast<P*>(obj);
    if (!x) {
      if (!create) return nullptr;
      Make(x);
    }
    return ValueCodec<E>::Address(&*x, create);
  }

 private:
  static void Make(P& x) {
    if constexpr (requires { x.emplace(); })
      x.emplace();
    else if constexpr (std::is_same_v<P, std::unique_ptr<E>>)
      x = std::make_unique<E>();
    else
      x = std::make_shared<E>();
  }
};

template <class E>
struct ValueCodec<std::optional<E>> : PointerCodec<std::optional<E>, E> {};
template <class E>
struct ValueCodec<std::unique_ptr<E>> : PointerCodec<std::unique_ptr<E>, E> {};
template <class E>
struct ValueCodec<std::shared_ptr<E>> : PointerCodec<std::shared_ptr<E>, E> {};

template <HostRecord T>
struct ValueCodec<T> {
  static Value Get(const T& x, const Holder& holder) {
    if (!holder.alias) return Own(x);
    return Value::Record(RecordRef{const_cast<T*>(&x), &Describe<T>(), holder.is_mutable, holder.owner});
  }
  static core::Status Set(T& x, const Value& v, BindState& state) { return Describe<T>().Bind(&x, v, state); }
  static core::Status Read(T& x, DataReader& r, BindState& state) { return Describe<T>().Read(&x, r, state); }
  static core::Status Write(const T& x, DataWriter& w) { return Describe<T>().Write(&x, w); }
  static bool IsZero(const T&) { return false; }
  static std::string GoType() { return Describe<T>().name(); }
  static const RecordType* Record() { return &Describe<T>(); }
  static void* Address(void* obj, bool) { return obj; }
};

namespace detail {
// A codec's Read and Write count only when they are declared for T itself.
// A codec derived from another one (a container's, say) to change what
// Set or Get does would otherwise inherit a Read or Write that gives what
// the base's Set or Get gives; it is read and written through its own
// Set and Get instead.
template <class T>
concept OwnRead = requires {
  &ValueCodec<T>::Read;
}
&&std::is_same_v<decltype(&ValueCodec<T>::Read), core::Status (*)(T&, DataReader&, BindState&)>;
template <class T>
concept OwnWrite = requires {
  &ValueCodec<T>::Write;
}
&&(std::is_same_v<decltype(&ValueCodec<T>::Write), core::Status (*)(const T&, DataWriter&)> ||
   std::is_same_v<decltype(&ValueCodec<T>::Write), core::Status (*)(T, DataWriter&)>);
}  // namespace detail

template <class T>
core::Status ReadInto(T& x, DataReader& r, BindState& state) {
  if constexpr (detail::OwnRead<T>) {
    return ValueCodec<T>::Read(x, r, state);
  } else {
    Value v;
    if (core::Status s = r.ReadValue(v); s) return s;
    return ValueCodec<T>::Set(x, v, state);
  }
}

// Whether T is read straight from a DataReader rather than through a Value.
template <class T>
concept ReadsDirectly = !std::is_same_v<T, Value> && detail::OwnRead<T>;

template <class T>
core::Status WriteFrom(const T& x, DataWriter& w) {
  if constexpr (detail::OwnWrite<T>) {
    return ValueCodec<T>::Write(x, w);
  } else {
    return w.WriteValue(ValueCodec<T>::Get(x, Holder{nullptr, w.MutableRecords(), true}));
  }
}

// Whether T is written straight to a DataWriter rather than as a Value.
template <class T>
concept WritesDirectly = !std::is_same_v<T, Value> && detail::OwnWrite<T>;

namespace detail {

// The offset of a data member in its record. The C++ ABI that GCC and Clang
// follow represents a pointer to data member as exactly that offset.
template <class T, class M>
std::ptrdiff_t MemberOffset(M T::*member) {
  static_assert(sizeof(member) == sizeof(std::ptrdiff_t), "a data member pointer is an offset");
  return std::bit_cast<std::ptrdiff_t>(member);
}

// A member reached by its offset, so that one accessor class serves every
// record with a member of type M: a unit describing many records makes one
// accessor for each member type rather than one for each record and member
// type (a tenth less compiler time for the record models under the
// sanitizers).
template <class M>
class MemberAccess final : public FieldAccess {
 public:
  explicit MemberAccess(std::ptrdiff_t offset) : offset_(offset) {}
  Value Get(const void* obj, const Holder& holder) const override { return ValueCodec<M>::Get(At(obj), holder); }
  core::Status Set(void* obj, const Value& v, BindState& state) const override {
    return ValueCodec<M>::Set(At(obj), v, state);
  }
  core::Status Read(void* obj, DataReader& r, BindState& state) const override { return ReadInto(At(obj), r, state); }
  core::Status Write(const void* obj, DataWriter& w) const override { return WriteFrom(At(obj), w); }
  bool IsZero(const void* obj) const override { return ValueCodec<M>::IsZero(At(obj)); }
  std::string GoType() const override { return ValueCodec<M>::GoType(); }
  const RecordType* Record() const override { return ValueCodec<M>::Record(); }
  void* RecordAddress(void* obj, bool create) const override { return ValueCodec<M>::Address(&At(obj), create); }
  bool SharesPointee(const void* obj) const override { return detail::SharesPointee(At(obj)); }

 private:
  M& At(void* obj) const { return *reinterpret_cast<M*>(static_cast<char*>(obj) + offset_); }
  const M& At(const void* obj) const { return *reinterpret_cast<const M*>(static_cast<const char*>(obj) + offset_); }

  std::ptrdiff_t offset_;
};

// Fills a Field's json rules from its tags.
void ApplyJsonTag(Field& field);

// What a method argument of type A is converted into before the call
// (string_view parameters borrow from a std::string).
template <class A>
struct ArgStorage {
  using type = std::decay_t<A>;
};
template <>
struct ArgStorage<std::string_view> {
  using type = std::string;
};
template <class A>
using ArgStorageT = typename ArgStorage<std::decay_t<A>>::type;

// Converts method arguments; the error names the method and argument.
template <class A>
core::Result<A> MethodArg(const Value& v, std::string_view method, size_t index) {
  A out{};
  BindOptions options;
  BindState state{options, {}, {}};
  if (core::Status s = ValueCodec<A>::Set(out, v, state); s)
    return core::Fail(core::Wrap(s, "argument " + std::to_string(index + 1) + " of " + std::string(method)));
  return out;
}

template <class R>
struct MethodResult {
  static constexpr bool kReturnsError = false;
  static core::Result<Value> Convert(R&& r) { return ToValue(r); }
};
template <>
struct MethodResult<void> {
  static constexpr bool kReturnsError = false;
};
template <class R>
struct MethodResult<core::Result<R>> {
  static constexpr bool kReturnsError = true;
  static core::Result<Value> Convert(core::Result<R>&& r) {
    if (!r) return core::Fail(r.error());
    return ToValue(*r);
  }
};

}  // namespace detail

template <class T>
class RecordBuilder {
 public:
  explicit RecordBuilder(std::string name) : name_(std::move(name)) {}

  // A named member; tags in Go struct-tag syntax.
  template <class M>
  RecordBuilder& Field(std::string name, M T::*member, std::string_view tags = {}) {
    fields_.push_back(MakeField(std::move(name), member, tags, false));
    return *this;
  }
  // An embedded record (Go anonymous field), named after its type.
  template <class M>
  RecordBuilder& Embed(M T::*member, std::string_view tags = {}) {
    const RecordType* inner = ValueCodec<M>::Record();
    std::string name = inner ? std::string(inner->short_name()) : std::string("Embedded");
    fields_.push_back(MakeField(std::move(name), member, tags, true));
    return *this;
  }
  template <class M>
  RecordBuilder& Embed(std::string name, M T::*member, std::string_view tags = {}) {
    fields_.push_back(MakeField(std::move(name), member, tags, true));
    return *this;
  }

  // A method from a member function: arguments converted from Values, the
  // result to a Value; Result<R> returns count as Go's (R, error).
  template <class R, class... A>
  RecordBuilder& Method(std::string name, R (T::*fn)(A...) const) {
    return AddMember<false>(std::move(name), fn);
  }
  template <class R, class... A>
  RecordBuilder& Method(std::string name, R (T::*fn)(A...)) {
    return AddMember<true>(std::move(name), fn);
  }
  // A method taking its arguments as Values; arity < 0 means any number.
  RecordBuilder& Method(std::string name, int arity,
                        std::function<core::Result<Value>(const T&, std::span<const Value>)> fn,
                        bool returns_error = false) {
    value::Method m;
    m.name = std::move(name);
    m.arity = arity < 0 ? 0 : arity;
    m.variadic = arity < 0;
    m.returns_error = returns_error;
    m.call = [fn = std::move(fn)](void* self, std::span<const Value> args) {
      return fn(*static_cast<const T*>(self), args);
    };
    methods_.push_back(std::move(m));
    return *this;
  }
  RecordBuilder& MutatingMethod(std::string name, int arity,
                                std::function<core::Result<Value>(T&, std::span<const Value>)> fn,
                                bool returns_error = false) {
    value::Method m;
    m.name = std::move(name);
    m.arity = arity < 0 ? 0 : arity;
    m.variadic = arity < 0;
    m.returns_error = returns_error;
    m.mutates = true;
    m.call = [fn = std::move(fn)](void* self, std::span<const Value> args) { return fn(*static_cast<T*>(self), args); };
    methods_.push_back(std::move(m));
    return *this;
  }

  RecordBuilder& Marshal(std::function<core::Result<Value>(const T&)> fn) {
    marshal_ = [fn = std::move(fn)](const void* obj) { return fn(*static_cast<const T*>(obj)); };
    return *this;
  }
  RecordBuilder& Unmarshal(std::function<core::Status(T&, const Value&)> fn) {
    unmarshal_ = [fn = std::move(fn)](void* obj, const Value& v) { return fn(*static_cast<T*>(obj), v); };
    return *this;
  }

  RecordType Build() {
    return RecordType(std::move(name_), std::move(fields_), std::move(methods_), std::move(marshal_),
                      std::move(unmarshal_));
  }

 private:
  template <class M>
  static value::Field MakeField(std::string name, M T::*member, std::string_view tags, bool embedded) {
    value::Field f;
    f.name = std::move(name);
    f.tags = Tags(tags);
    f.embedded = embedded;
    f.access = std::make_shared<detail::MemberAccess<M>>(detail::MemberOffset(member));
    detail::ApplyJsonTag(f);
    return f;
  }

  template <bool kMutates, class Fn>
  RecordBuilder& AddMember(std::string name, Fn fn) {
    methods_.push_back(MemberMethod<kMutates>(std::move(name), fn));
    return *this;
  }

  template <bool kMutates, class R, class... A, class Fn>
  static value::Method MemberMethodImpl(std::string name, Fn fn) {
    value::Method m;
    m.name = name;
    m.arity = sizeof...(A);
    m.mutates = kMutates;
    m.returns_error = detail::MethodResult<R>::kReturnsError;
    (m.param_types.push_back(ValueCodec<detail::ArgStorageT<A>>::GoType()), ...);
    m.call = [fn, name](void* self, std::span<const Value> args) -> core::Result<Value> {
      if (args.size() != sizeof...(A))
        return core::Fail("wrong number of args for " + name + ": want " + std::to_string(sizeof...(A)) + " got " +
                          std::to_string(args.size()));
      return Call<R, A...>(static_cast<T*>(self), fn, args, name, std::index_sequence_for<A...>{});
    };
    return m;
  }
  template <bool kMutates, class R, class... A>
  static value::Method MemberMethod(std::string name, R (T::*fn)(A...) const) {
    return MemberMethodImpl<kMutates, R, A...>(std::move(name), fn);
  }
  template <bool kMutates, class R, class... A>
  static value::Method MemberMethod(std::string name, R (T::*fn)(A...)) {
    return MemberMethodImpl<kMutates, R, A...>(std::move(name), fn);
  }

  template <class R, class... A, class Fn, size_t... I>
  static core::Result<Value> Call(T* self, Fn fn, std::span<const Value> args, const std::string& name,
                                  std::index_sequence<I...>) {
    (void)args;  // unused for methods without arguments
    std::tuple<core::Result<detail::ArgStorageT<A>>...> converted{
        detail::MethodArg<detail::ArgStorageT<A>>(args[I], name, I)...};
    core::Error failed;
    ((failed ? void() : (std::get<I>(converted) ? void() : void(failed = std::get<I>(converted).error()))), ...);
    if (failed) return core::Fail(failed);
    if constexpr (std::is_void_v<R>) {
      (self->*fn)(std::move(*std::get<I>(converted))...);
      return Value();
    } else {
      return detail::MethodResult<R>::Convert((self->*fn)(std::move(*std::get<I>(converted))...));
    }
  }

  std::string name_;
  std::vector<value::Field> fields_;
  std::vector<value::Method> methods_;
  MarshalHook marshal_;
  UnmarshalHook unmarshal_;
};

}  // namespace platform::value
