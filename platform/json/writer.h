// Values into JSON text with Go encoding/json's conventions.
//
// Record fields come in declaration order (omitempty, `-`, embedded and
// inline records as in Go), generic map keys sorted, absent lists and maps
// as null but empty ones as [] and {}. Strings escape <, > and & unless
// turned off, always U+2028 and U+2029, control characters as \u00XX except
// \n \r \t, and invalid UTF-8 as \ufffd. Floats take Go's shortest form,
// exact numbers their text; NaN and infinities are refused.
//
//   std::string out;
//   if (auto err = json::Append(out, v)) return err;
//   auto text = json::Marshal(pod, {.indent = "  "});
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/json/reader.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace platform::json {

struct WriteOptions {
  bool escape_html = true;
  // Indented output, as MarshalIndent: each element on its own line
  // starting with prefix and one indent per level; compact when both are
  // empty.
  std::string prefix;
  std::string indent;
  // A newline after the value, as json.Encoder writes.
  bool trailing_newline = false;
};

// Appends the JSON text of v to out. On failure out holds a partial text.
core::Status Append(std::string& out, const value::Value& v, const WriteOptions& options = {});
core::Result<std::string> Write(const value::Value& v, const WriteOptions& options = {});

// The text of v handed on in pieces of about kPieceBytes as it is made (a
// record, or a string longer than that, makes a larger one), so that a
// large document is never held as text whole. An error from write ends
// the writing and is returned; on any error the pieces written so far are
// a partial text.
using PieceWriter = std::function<core::Status(std::string_view piece)>;
inline constexpr size_t kPieceBytes = 64 * 1024;
core::Status WritePieces(const value::Value& v, const PieceWriter& write, const WriteOptions& options = {});

// Whether a well-formed JSON text can be kept as it is and handed to a
// DataWriter's Raw later, which writes it with the bytes its value (read
// with exact numbers) would give: an object or array nested at most 64
// deep, no key twice in one object, strings of printable ASCII without
// escapes. Space and key order do not matter.
bool CanWriteRaw(std::string_view text);

// A JSON string literal of s with Go's escaping.
void AppendString(std::string& out, std::string_view s, bool escape_html = true);

// What reading the JSON text of v back would give, without the text:
// records become maps of their data view, maps come in sorted-key order,
// times become RFC 3339 strings and durations integers, and numbers are
// made as the reader makes them under numbers. For code that wants a value
// as plain data (to flatten it into a form, or print it as YAML the way
// Go's JSON-to-YAML converters do); errors are the writer's.
core::Result<value::Value> ToData(const value::Value& v, NumberMode numbers = NumberMode::kExact);

namespace detail {
using DirectWrite = core::Status (*)(const void* x, value::DataWriter& w);
template <class T>
core::Status WriteTarget(const void* x, value::DataWriter& w) {
  return value::WriteFrom(*static_cast<const T*>(x), w);
}
// Appends what write gives for x, the text Append gives for its Value.
core::Status AppendDirect(std::string& out, const void* x, DirectWrite write, const WriteOptions& options);
// Append with records taken field by field as Values, never handed to
// their codecs: the way every record was written before, which the codecs'
// text is held to byte for byte.
core::Status AppendByValues(std::string& out, const value::Value& v, const WriteOptions& options = {});
}  // namespace detail

// Any type with a ValueCodec, with the text Write gives for its Value.
// Records, their members and containers of them are written straight from
// the C++ objects; members whose codecs have no Write, and records with
// marshal hooks, go through their Values. Records held in Values given to
// Append and Write are written straight from their objects too.
template <class T>
core::Result<std::string> Marshal(const T& x, const WriteOptions& options = {}) {
  if constexpr (value::WritesDirectly<T>) {
    std::string out;
    if (core::Status s = detail::AppendDirect(out, &x, &detail::WriteTarget<T>, options); s) return core::Fail(s);
    return out;
  } else {
    return Write(value::ValueCodec<T>::Get(x, value::Holder{nullptr, false, true}), options);
  }
}

}  // namespace platform::json
