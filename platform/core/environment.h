// The environment variables of a program, read from the process once, at
// start-up, and handed to whatever needs a variable. Nothing else reads
// the process environment: a library asks the Environment its caller
// gives it, so a test sets the variables of each case without touching
// the process, and every reader sees the same values.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::core {

class Environment {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;

  // No variables at all.
  Environment() = default;
  // These variables; a later entry of a name replaces an earlier one.
  explicit Environment(Variables vars);
  Environment(std::initializer_list<std::pair<std::string_view, std::string_view>> vars);

  // The variables the process has now. Called by the program's start-up
  // step (and by tools without one).
  static Environment FromProcess();

  // The value of name, absent when it is not set; a variable set to the
  // empty text is present.
  std::optional<std::string_view> Lookup(std::string_view name) const;
  // The value of name, empty when it is not set.
  std::string_view Get(std::string_view name) const { return Lookup(name).value_or(std::string_view()); }
  bool Has(std::string_view name) const { return Lookup(name).has_value(); }

  // A copy with name set to value, or unset when value is absent.
  Environment With(std::string_view name, std::optional<std::string_view> value) const;

  // Every variable, in the order the process listed them.
  const Variables& All() const;

 private:
  std::shared_ptr<const Variables> vars_;
};

}  // namespace platform::core
