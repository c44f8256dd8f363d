// Go's predefined template functions (and, or, not, len, index, slice, eq,
// ne, lt, le, gt, ge, print, printf, println, html, js, urlquery, call),
// which see their arguments as Go reflect.Values: they can tell a missing
// value from a nil one. Used by the executor only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::tmpl {

using value::Value;

// A value during execution; valid is false for Go's invalid reflect.Value
// ("no value": a missing map key, an absent template argument).
// iface marks a value read from a map or list, whose Go static type is
// interface {}: field errors then name that type, as Go's do.
struct Ev {
  Value value;
  bool valid = true;
  bool iface = false;
  // A null read from a record field that holds a list that may be absent,
  // the stand-in for Go's nil slice: len gives 0 for it.
  bool nil_list = false;
};

enum class BuiltinKind {
  kAnd,
  kOr,
  kNot,
  kLen,
  kIndex,
  kSlice,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kPrint,
  kPrintf,
  kPrintln,
  kHtml,
  kJs,
  kUrlquery,
  kCall,
};

struct Builtin {
  BuiltinKind kind;
  size_t fixed;  // fixed parameters
  bool variadic;
  bool string_first;  // printf: the first parameter is a string
};

const Builtin* FindBuiltin(std::string_view name);
core::Result<Ev> CallBuiltin(const Builtin& b, std::span<const Ev> args);

// Go's truth of a value (IsTrue).
bool IsTrue(const Ev& v);

// fmt.Fprint of one value, as an action prints it.
void AppendPrint(std::string& out, const Value& v);

// Go's escapers, also used by the function library.
std::string HtmlEscape(std::string_view s);
std::string JsEscape(std::string_view s);
std::string QueryEscape(std::string_view s);

}  // namespace platform::tmpl
