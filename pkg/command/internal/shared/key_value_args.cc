/*
 * Turns command-line pairs into a map nested under one outer key, stopping at the first malformed
 * argument so that a caller gets either the whole body or an error.
 */
#include "pkg/command/internal/shared/key_value_args.h"

#include "platform/core/format.h"

namespace veltrane::command::internal::shared {

namespace core = platform::core;
using platform::value::Value;

core::Result<Value> ParseKeyValueArgs(std::string_view key, const std::vector<std::string>& args) {
  if (args.empty()) return core::Fail("must specify at least one KEY=VALUE pair");
  Value pairs = Value::MakeMap();
  for (const std::string& arg : args) {
    // Splitting at the first "=" leaves later ones in the value: "url=a=b" gives url and "a=b". An
    // argument such as "a-=b" sets the key "a-" rather than removing a key.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      // "KEY-" removes KEY; a lone "-" names no key.
      if (arg.size() > 1 && arg.back() == '-') {
        // "tier-" is stored as tier with a null Value, which a merge patch reads as a deletion.
        pairs.MutableMap().Set(arg.substr(0, arg.size() - 1), Value());
        continue;
      }
      return core::Fail(core::Sprintf("invalid KEY=VALUE pair %q, missing '='", arg));
    }
    std::string k = arg.substr(0, eq);
    std::string v = arg.substr(eq + 1);
    if (k.empty()) return core::Fail(core::Sprintf("invalid KEY=VALUE pair %q, missing KEY", arg));
    if (v.empty()) {
      return core::Fail(core::Sprintf("invalid KEY=VALUE pair %q, missing VALUE (did you mean %q?)", arg, k + "-"));
    }
    pairs.MutableMap().Set(std::move(k), Value(std::move(v)));
  }
  Value body = Value::MakeMap();
  body.MutableMap().Set(std::string(key), std::move(pairs));
  return body;
}

}  // namespace veltrane::command::internal::shared
