#include "platform/log/vars.h"

#include <map>
#include <mutex>

#include "platform/core/quote.h"

namespace platform::log {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, VarFunc, std::less<>> vars;
};

// Never destroyed, so that variables stay readable while statics of other
// files are torn down.
Registry& Vars() {
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

core::Status PublishVar(std::string_view name, VarFunc read) {
  if (name.empty()) return core::New("diagnostic variable without a name");
  if (!read) return core::New("diagnostic variable " + core::Quote(name) + " has no value function");
  Registry& r = Vars();
  std::lock_guard lock(r.mu);
  if (!r.vars.emplace(std::string(name), std::move(read)).second) {
    return core::New("diagnostic variable " + core::Quote(name) + " is published already");
  }
  return {};
}

std::optional<value::Value> ReadVar(std::string_view name) {
  Registry& r = Vars();
  VarFunc read;
  {
    std::lock_guard lock(r.mu);
    auto it = r.vars.find(name);
    if (it == r.vars.end()) return std::nullopt;
    read = it->second;
  }
  // Called outside the lock: a value function may itself read variables.
  return read();
}

}  // namespace platform::log
