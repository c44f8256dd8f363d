/*
 * Keeps name-value pairs in a list behind a shared pointer to const, so copies of an Environment
 * share one list and a change builds a new one. Names are unique in it: the constructors let the
 * last duplicate win, while the process snapshot keeps the first. Lookups scan the list in order,
 * and a null pointer stands for no variables.
 */
#include "platform/core/environment.h"

extern char** environ;

namespace platform::core {

Environment::Environment(Variables vars) {
  Variables unique;
  unique.reserve(vars.size());
  for (auto& [name, value] : vars) {
    bool replaced = false;
    // A duplicate changes the value but keeps the earlier place: A=1, B=2, A=3 becomes A=3, B=2.
    for (auto& have : unique) {
      if (have.first == name) {
        have.second = std::move(value);
        replaced = true;
        break;
      }
    }
    if (!replaced) unique.emplace_back(std::move(name), std::move(value));
  }
  vars_ = std::make_shared<const Variables>(std::move(unique));
}

Environment::Environment(std::initializer_list<std::pair<std::string_view, std::string_view>> vars) {
  Variables list;
  for (const auto& [name, value] : vars) list.emplace_back(name, value);
  *this = Environment(std::move(list));
}

Environment Environment::FromProcess() {
  auto vars = std::make_shared<Variables>();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Splits at the first "=", so "X=a=b" is the name X with the value "a=b".
    size_t eq = entry.find('=');
    // An entry without "=" names no variable that getenv could find.
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq);
    bool seen = false;
    for (const auto& have : *vars) {
      if (have.first == name) {
        seen = true;
        break;
      }
    }
    // The first entry of a name is the one getenv answers.
    if (!seen) vars->emplace_back(std::string(name), std::string(entry.substr(eq + 1)));
  }
  Environment env;
  env.vars_ = std::move(vars);
  return env;
}

// The returned view points into the shared list and is valid only while an Environment holding
// that list lives.
std::optional<std::string_view> Environment::Lookup(std::string_view name) const {
  if (!vars_) return std::nullopt;
  for (const auto& [have, value] : *vars_)
    if (have == name) return std::string_view(value);
  return std::nullopt;
}

Environment Environment::With(std::string_view name, std::optional<std::string_view> value) const {
  Variables vars;
  if (vars_) {
    for (const auto& entry : *vars_)
      if (entry.first != name) vars.push_back(entry);
  }
  // A name set anew goes to the end: A=1, B=2 with A set to 3 lists B=2, A=3.
  if (value) vars.emplace_back(name, *value);
  Environment env;
  env.vars_ = std::make_shared<const Variables>(std::move(vars));
  return env;
}

const Environment::Variables& Environment::All() const {
  static const Variables kNone;
  return vars_ ? *vars_ : kNone;
}

}  // namespace platform::core
