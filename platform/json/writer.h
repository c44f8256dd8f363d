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

// A JSON string literal of s with Go's escaping.
void AppendString(std::string& out, std::string_view s, bool escape_html = true);

// What reading the JSON text of v back would give, without the text:
// records become maps of their data view, maps come in sorted-key order,
// times become RFC 3339 strings and durations integers, and numbers are
// made as the reader makes them under numbers. For code that wants a value
// as plain data (to flatten it into a form, or print it as YAML the way
// Go's JSON-to-YAML converters do); errors are the writer's.
core::Result<value::Value> ToData(const value::Value& v, NumberMode numbers = NumberMode::kExact);

// Any type with a ValueCodec; records are read in place, not copied.
template <class T>
core::Result<std::string> Marshal(const T& x, const WriteOptions& options = {}) {
  return Write(value::ValueCodec<T>::Get(x, value::Holder{nullptr, false, true}), options);
}

}  // namespace platform::json
