// The shared state behind Template handles, for the engine's own files.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/template/template.h"

namespace platform::tmpl {

struct Template::Common {
  std::map<std::string, std::shared_ptr<Impl>, std::less<>> templates;
  FuncMap funcs;
  // A table shared with other sets, looked in after funcs: lets callers
  // that render many small templates with one large table skip copying it.
  std::shared_ptr<const FuncMap> shared_funcs;
  const Function* FindFunction(std::string_view name) const {
    if (auto it = funcs.find(name); it != funcs.end()) return &it->second;
    if (shared_funcs) {
      if (auto it = shared_funcs->find(name); it != shared_funcs->end()) return &it->second;
    }
    return nullptr;
  }
  MissingKey missing_key = MissingKey::kDefault;

  // Texts handed to ParseLater, parsed in order by Settle before the set
  // is next used; has_pending is the fast check of every use.
  struct Pending {
    std::shared_ptr<Impl> target;
    std::string text;
    std::function<void(const core::Error&)> failed;
  };
  std::mutex pending_mu;
  // The shared table SharedFuncsLater put off, made first by Settle.
  std::function<FuncMap()> make_shared_funcs;
  std::vector<Pending> pending;
  std::atomic<bool> has_pending{false};
  void Settle();
};

struct Template::Impl {
  std::string name;
  std::string left_delim;
  std::string right_delim;
  std::shared_ptr<const Tree> tree;
  // The set this template belongs to; every handle keeps it alive.
  Common* common = nullptr;
};

// Runs a template (exec.cc).
class Executor {
 public:
  static core::Status Run(const Template::Impl& t, std::string& out, const Value& data);
  // Whether name is one of Go's builtin functions.
  static bool IsBuiltin(std::string_view name);
};

}  // namespace platform::tmpl
