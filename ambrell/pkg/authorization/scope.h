// The blank-separated scope names a token grants, and the questions
// handlers ask of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ambrell::authorization {

struct Scope {
  std::string text;

  // Every given scope is present (true when none is given).
  bool Has(const std::vector<std::string_view>& scopes) const;
  // At least one given scope is present (false when none is given).
  bool HasOneOf(const std::vector<std::string_view>& scopes) const;
  // The given scopes that are absent, in the given order.
  std::vector<std::string> Needs(const std::vector<std::string_view>& scopes) const;
};

}  // namespace ambrell::authorization
