// JSON text into Values.
//
// The reader keeps each number's exact text by default ("1.50" stays 1.50,
// 12345678901234567890 is not rounded), refuses trailing content, limits
// nesting depth, and reports errors with Go's encoding/json texts plus the
// byte offset. Strings with invalid UTF-8 read with U+FFFD in place of each
// bad byte, as Go does.
//
//   auto v = json::Parse(R"({"replicas": 3})");
//   if (!v) return v.error();   // "invalid character 'x' ... at offset 7"
//
// Unmarshal binds text into a host record or any type with a ValueCodec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace platform::json {

enum class NumberMode {
  kExact,       // Value::Number with the text as read (Go's UseNumber)
  kFloat64,     // every number a float64 (Go's generic decoding)
  kKubernetes,  // integers that fit int64 as int64, the rest float64
};

struct ReadOptions {
  NumberMode numbers = NumberMode::kExact;
  // Deepest nesting of arrays and objects accepted (Go's limit).
  size_t max_depth = 10000;
};

// A malformed document. text() is Go's message; Message() adds the offset.
class SyntaxError : public core::ErrorBase {
 public:
  SyntaxError(std::string text, size_t offset) : text_(std::move(text)), offset_(offset) {}
  std::string Message() const override;
  const std::string& text() const { return text_; }
  // As Go's SyntaxError.Offset: bytes read before the error, the bad
  // character included.
  size_t offset() const { return offset_; }

 private:
  std::string text_;
  size_t offset_;
};

// The whole text as one JSON value.
core::Result<value::Value> Parse(std::string_view text, const ReadOptions& options = {});

// Parse of a text the caller is done with. The tree holds copies of what
// it needs from the text, so the pages of a large text that the reader has
// gone past are handed back to the system as the tree grows: reading a
// large document then costs little more than its tree.
core::Result<value::Value> ParseTaking(std::string text, const ReadOptions& options = {});

// A number's text, valid in the JSON grammar, as the reader would make it
// under mode.
core::Result<value::Value> NumberValue(std::string_view text, NumberMode mode);

// Parses a value at the start of text, leaving what follows it: used by the
// stream reader. consumed receives the bytes taken, trailing space excluded.
core::Result<value::Value> ParsePrefix(std::string_view text, size_t& consumed, const ReadOptions& options = {});

struct DecodeOptions {
  ReadOptions read;
  value::BindOptions bind;
};

// Binding errors read "json: cannot unmarshal ..." / "json: unknown field".
core::Status WrapBindError(core::Status status);

namespace detail {
using DirectRead = core::Status (*)(void* target, value::DataReader& reader, value::BindState& state);
template <class T>
core::Status ReadTarget(void* target, value::DataReader& reader, value::BindState& state) {
  return value::ReadInto(*static_cast<T*>(target), reader, state);
}

// Checks the text (the whole of it, or the value at its start when
// consumed is given), and only then reads it straight into the target.
core::Status DecodeChecked(std::string_view text, size_t* consumed, const DecodeOptions& options, void* target,
                           DirectRead read);

// What one pass over the text made of a target.
struct Pass {
  // The syntax error, or else what reading returned.
  core::Status status;
  // Whether the text is well formed; if not, the target holds whatever the
  // reading left and is thrown away.
  bool well_formed = false;
  // The reading stopped at a pointee the target shares with the caller's
  // (BindState::copy_only): the target is thrown away and the caller's is
  // read the checked way.
  bool met_shared = false;
  // What the value starts with.
  value::DataReader::Next first = value::DataReader::Next::kNull;
};
// Reads the text (or the value at its start, when consumed is given) into
// the target, a stand-in for the caller's, while it checks it, then reads
// on to its end, so that a syntax error anywhere is found whatever reading
// returned. consumed is set only when the text is well formed.
Pass DecodeOnePass(std::string_view text, size_t* consumed, const DecodeOptions& options, void* target,
                   DirectRead read);

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

// Whether a T can be copied: the standard containers say they can whatever
// their items are, so theirs are asked (a map's values: its pairs, with
// their const keys, are never assignable).
template <class T>
constexpr bool Copyable() {
  if constexpr (requires { typename T::mapped_type; })
    return Copyable<typename T::mapped_type>();
  else if constexpr (IsVector<T>::value)
    return Copyable<typename T::value_type>();
  else
    return std::is_copy_constructible_v<T> && std::is_move_assignable_v<T>;
}

// Unmarshal and UnmarshalPrefix (consumed given). Types that read straight
// from a DataReader are read in one pass into a target nobody else sees,
// which takes the caller's place only when the text is well formed:
//  - a list, into an empty one: reading replaces a list whole when the text
//    holds a list or null and leaves it as it was otherwise, so what it held
//    has no part in what it ends as;
//  - anything that can be copied, into a copy of the caller's, which starts
//    as reading into the caller's would start; the copy's shared pointees
//    are its caller's too, so at one it is thrown away (BindState::copy_only)
//    and the caller's is read the checked way;
//  - anything else, checked first and then read.
// Other types bind the parsed tree. model_bench's BM_WorkloadPageDecode
// shows the gain of the one pass over checking first.
template <class T>
core::Status Decode(std::string_view text, size_t* consumed, T& out, const DecodeOptions& options) {
  if constexpr (!value::ReadsDirectly<T>) {
    core::Result<value::Value> v = consumed ? ParsePrefix(text, *consumed, options.read) : Parse(text, options.read);
    if (!v) return v.error();
    return WrapBindError(value::FromValue(*v, out, options.bind));
  } else if constexpr (IsVector<T>::value || Copyable<T>()) {
    constexpr bool list = IsVector<T>::value;
    T target = [&] {
      if constexpr (list)
        return T();
      else
        return out;
    }();
    Pass p = DecodeOnePass(text, consumed, options, &target, &ReadTarget<T>);
    if (p.met_shared) return WrapBindError(DecodeChecked(text, consumed, options, &out, &ReadTarget<T>));
    // A list is replaced only by a list or null.
    const bool replaces =
        !list || p.first == value::DataReader::Next::kList || p.first == value::DataReader::Next::kNull;
    if (p.well_formed && replaces) out = std::move(target);
    return WrapBindError(std::move(p.status));
  } else {
    return WrapBindError(DecodeChecked(text, consumed, options, &out, &ReadTarget<T>));
  }
}
}  // namespace detail

// Decodes text into out as Go's json.Unmarshal does: a syntax error
// anywhere in the text wins over a binding error and leaves out as it was
// (see detail::Decode for how, in one pass). Types whose codecs read
// straight from a DataReader are read without a Value tree in between,
// with the results and errors binding the tree would give: a record member
// that comes twice is read into what the first made, and a map's key that
// comes twice takes its last value, as in Go. A binding error ends the
// reading; out keeps what was read before it. Other types bind the parsed
// tree.
template <class T>
core::Status Unmarshal(std::string_view text, T& out, const DecodeOptions& options = {}) {
  return detail::Decode(text, nullptr, out, options);
}

// Unmarshal of the value at the start of text, leaving what follows it, as
// ParsePrefix: consumed receives the bytes taken, trailing space excluded.
template <class T>
core::Status UnmarshalPrefix(std::string_view text, size_t& consumed, T& out, const DecodeOptions& options = {}) {
  return detail::Decode(text, &consumed, out, options);
}

}  // namespace platform::json
