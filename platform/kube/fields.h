// Field selectors: "metadata.name=web,status.phase!=Running".
//
// Terms are field=value, field==value or field!=value joined by ","; in a
// value "\" escapes "\", "," and "=". The canonical text sorts the terms
// and escapes the values again. A field a document lacks reads as "".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::kube {

using FieldSet = std::map<std::string, std::string, std::less<>>;

struct FieldTerm {
  std::string field;
  std::string value;
  bool negated = false;  // !=
};

class FieldSelector {
 public:
  // Everything.
  FieldSelector() = default;
  bool Matches(const FieldSet& fields) const;
  bool Empty() const { return terms_.empty(); }
  std::string String() const;
  const std::vector<FieldTerm>& terms() const { return terms_; }
  // The value the selector requires of field, when a field=value term names it.
  const std::string* RequiresExactMatch(std::string_view field) const;

 private:
  friend core::Result<FieldSelector> ParseFieldSelector(std::string_view text);
  std::vector<FieldTerm> terms_;
};

core::Result<FieldSelector> ParseFieldSelector(std::string_view text);

// The value with "\", "," and "=" escaped by a backslash.
std::string EscapeFieldValue(std::string_view value);
core::Result<std::string> UnescapeFieldValue(std::string_view value);

}  // namespace platform::kube
