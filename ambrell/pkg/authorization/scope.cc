/*
 * Answers which scope names a blank-separated text holds. Each question splits the text afresh
 * with Elements and compares whole names through Present, so "read" is not found in "read:all".
 * The pieces are views into text and are used only within the one call.
 */
#include "ambrell/pkg/authorization/scope.h"

#include <algorithm>

namespace ambrell::authorization {
namespace {

// Split at every single blank, so that two blanks in a row hold the empty
// scope, as the token's issuer wrote them.
std::vector<std::string_view> Elements(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t blank = text.find(' ', start);
    // "a b" gives "a" and "b"; a trailing blank adds an empty last element, and an empty text
    // gives one empty element, so the list always has at least one.
    out.push_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return out;
}

bool Present(const std::vector<std::string_view>& elements, std::string_view scope) {
  return std::find(elements.begin(), elements.end(), scope) != elements.end();
}

}  // namespace

bool Scope::Has(const std::vector<std::string_view>& scopes) const {
  const auto elements = Elements(text);
  return std::all_of(scopes.begin(), scopes.end(), [&](std::string_view s) { return Present(elements, s); });
}

bool Scope::HasOneOf(const std::vector<std::string_view>& scopes) const {
  const auto elements = Elements(text);
  return std::any_of(scopes.begin(), scopes.end(), [&](std::string_view s) { return Present(elements, s); });
}

std::vector<std::string> Scope::Needs(const std::vector<std::string_view>& scopes) const {
  const auto elements = Elements(text);
  std::vector<std::string> out;
  for (std::string_view s : scopes) {
    // Copied into strings, so the result does not depend on the caller's views; a missing scope
    // given twice is listed twice.
    if (!Present(elements, s)) out.emplace_back(s);
  }
  return out;
}

}  // namespace ambrell::authorization
