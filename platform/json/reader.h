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
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
// Checks the text (the whole of it, or the value at its start when consumed
// is given), then reads it straight into the target, a key that an object
// repeats included (see Unmarshal).
std::optional<core::Status> DecodeDirect(std::string_view text, size_t* consumed, const DecodeOptions& options,
                                         void* target, DirectRead read);
// Reads the text straight into the target in one pass, checking it as it
// goes; false when anything fails or the text needs the Value tree, the
// target then holding what was read so far (see Unmarshal).
bool ReadOnePass(std::string_view text, size_t* consumed, const DecodeOptions& options, void* target, DirectRead read);

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<std::vector<E>> : std::true_type {};

// The ways below, for a list: reading replaces a list whole, so it is read
// in one pass into an empty one, and only when that fails is the caller's
// list put back and read the checked way, which gives the error and leaves
// the list as it always has.
template <class T>
std::optional<core::Status> DecodeList(std::string_view text, size_t* consumed, T& out, const DecodeOptions& options) {
  T kept;
  kept.swap(out);
  if (ReadOnePass(text, consumed, options, &out, &ReadTarget<T>)) return core::Status();
  out.swap(kept);
  return DecodeDirect(text, consumed, options, &out, &ReadTarget<T>);
}

// The straight way for T: a list in one pass, anything else checked first,
// unless the target is fresh: a T{} that nobody else sees until decoding
// ends. A fresh record is read in one pass too, and when that fails it is
// made T{} again and read the checked way, which gives the error and
// leaves the target as it always has.
template <class T>
std::optional<core::Status> DecodeStraight(std::string_view text, size_t* consumed, T& out,
                                           const DecodeOptions& options, bool fresh = false) {
  if constexpr (IsList<T>::value) {
    return DecodeList(text, consumed, out, options);
  } else {
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
      if (fresh) {
        if (ReadOnePass(text, consumed, options, &out, &ReadTarget<T>)) return core::Status();
        out = T{};
      }
    }
    return DecodeDirect(text, consumed, options, &out, &ReadTarget<T>);
  }
}

// Unmarshal and UnmarshalPrefix (consumed given): the straight way where T
// reads directly, the Value tree's otherwise.
template <class T>
core::Status Decode(std::string_view text, size_t* consumed, T& out, const DecodeOptions& options, bool fresh) {
  if constexpr (value::ReadsDirectly<T>) {
    if (std::optional<core::Status> done = DecodeStraight(text, consumed, out, options, fresh))
      return WrapBindError(std::move(*done));
  }
  core::Result<value::Value> v = consumed ? ParsePrefix(text, *consumed, options.read) : Parse(text, options.read);
  if (!v) return v.error();
  return WrapBindError(value::FromValue(*v, out, options.bind));
}
}  // namespace detail

// Types whose codecs read straight from the text are decoded without a
// Value tree in between, with the results and errors binding the tree
// would give: the text is checked whole first (so a syntax error anywhere
// wins over a binding error, as before); a record member that comes twice
// is read into what the first made, as Go does, and a map's repeated key
// keeps its last value. Lists skip the separate check (see DecodeList).
template <class T>
core::Status Unmarshal(std::string_view text, T& out, const DecodeOptions& options = {}) {
  return detail::Decode(text, nullptr, out, options, false);
}

// Unmarshal of the value at the start of text, leaving what follows it, as
// ParsePrefix: consumed receives the bytes taken, trailing space excluded.
template <class T>
core::Status UnmarshalPrefix(std::string_view text, size_t& consumed, T& out, const DecodeOptions& options = {}) {
  return detail::Decode(text, &consumed, out, options, false);
}

// Unmarshal and UnmarshalPrefix for a target that is a fresh T{} which
// nobody else sees until they return: a record is then read in one pass,
// as a list is, with the same results and errors (see
// detail::DecodeStraight).
template <class T>
core::Status UnmarshalFresh(std::string_view text, T& out, const DecodeOptions& options = {}) {
  return detail::Decode(text, nullptr, out, options, true);
}
template <class T>
core::Status UnmarshalPrefixFresh(std::string_view text, size_t& consumed, T& out, const DecodeOptions& options = {}) {
  return detail::Decode(text, &consumed, out, options, true);
}

}  // namespace platform::json
