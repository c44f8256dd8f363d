// Functions callable from templates: what Go's FuncMap holds. A function
// declares the Go types of its parameters so that the engine checks the
// arguments and converts constants the way Go's text/template does
// ("wrong number of args for x: want 1 got 0", "expected integer; found
// "a"", "wrong type for value; expected string; got int").
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::tmpl {

using value::Value;

// The Go type of a parameter; kAny is interface{}. A constant passed for
// kInt32 must fit in 32 bits.
enum class ArgType : uint8_t { kAny, kString, kInt, kInt64, kFloat64, kBool, kList, kMap, kInt32 };

// Go's name of a parameter type ("string", "[]interface {}").
std::string_view ArgTypeName(ArgType t);

struct Function {
  // Receives the arguments, checked against params; a failure stops the
  // execution with "error calling NAME: <message>".
  using Call = std::function<core::Result<Value>(std::span<const Value> args)>;

  Function() = default;
  // A function of fixed parameters; variadic makes the last one repeat.
  Function(std::vector<ArgType> p, Call c, bool v = false) : params(std::move(p)), variadic(v), call(std::move(c)) {}

  std::vector<ArgType> params;
  bool variadic = false;
  Call call;
};

using FuncMap = std::map<std::string, Function, std::less<>>;

}  // namespace platform::tmpl
