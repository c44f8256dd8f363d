/*
 * Parses field selectors, matches them against a document's fields and prints them in canonical
 * form. ParseFieldSelector splits the text at unescaped commas, sorts the pieces, cuts each at its
 * operator and passes the value to UnescapeFieldValue. Terms thus hold plain values, which Matches
 * compares directly and String escapes again.
 */
#include "platform/kube/fields.h"

#include <algorithm>

#include "platform/core/quote.h"

namespace platform::kube {

std::string EscapeFieldValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\' || c == ',' || c == '=') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

core::Result<std::string> UnescapeFieldValue(std::string_view s) {
  if (s.find_first_of("\\,=") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  bool in_slash = false;
  size_t i = 0;
  while (i < s.size()) {
    // Whole UTF-8 sequences, so an escape of a multi-byte character is
    // reported with that character.
    size_t len = static_cast<size_t>(core::DecodeRune(s.substr(i)).width);
    // A width of 0 would leave i where it is and loop forever.
    if (len == 0) len = 1;
    std::string_view ch = s.substr(i, len);
    i += len;
    if (in_slash) {
      if (ch == "\\" || ch == "," || ch == "=") {
        out.append(ch);
      } else {
        return core::Fail("invalid field selector: invalid escape sequence: \\" + std::string(ch));
      }
      in_slash = false;
      continue;
    }
    if (ch == "\\") {
      in_slash = true;
    } else if (ch == "," || ch == "=") {
      // The character is reported by its code: the value "b=c" gives 61, the code of "=".
      return core::Fail("invalid field selector: unescaped character in value: " + std::to_string(int(ch[0])));
    } else {
      out.append(ch);
    }
  }
  // The value ended right after a backslash, with nothing left for it to escape.
  if (in_slash) return core::Fail("invalid field selector: invalid escape sequence: \\");
  return out;
}

core::Result<FieldSelector> ParseFieldSelector(std::string_view text) {
  std::vector<std::string_view> parts;
  if (!text.empty()) {
    size_t start = 0;
    bool in_slash = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (in_slash) {
        // The character after a backslash never splits, so "a=x\,y" stays one piece. The backslash
        // itself is kept for UnescapeFieldValue to handle.
        in_slash = false;
      } else if (c == '\\') {
        in_slash = true;
      } else if (c == ',') {
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    parts.push_back(text.substr(start));
  }
  // Sorting makes the canonical text independent of the order the terms were written in.
  std::sort(parts.begin(), parts.end());
  FieldSelector sel;
  for (std::string_view part : parts) {
    // Stray commas are harmless: ",a=b," yields three pieces, two of them empty.
    if (part.empty()) continue;
    size_t at = std::string_view::npos;
    std::string_view op;
    for (size_t i = 0; i < part.size() && at == std::string_view::npos; ++i) {
      // "==" has to be tried before "=", or "a==b" would split into "a" and "=b", whose bare "="
      // is then refused. "!=" is found one position earlier than its "=", so "a!=b" is cut after
      // "a".
      for (std::string_view candidate : {"!=", "==", "="}) {
        if (part.substr(i).starts_with(candidate)) {
          at = i;
          op = candidate;
          break;
        }
      }
    }
    if (at == std::string_view::npos) {
      return core::Fail("invalid selector: '" + std::string(text) + "'; can't understand '" + std::string(part) + "'");
    }
    auto value = UnescapeFieldValue(part.substr(at + op.size()));
    if (!value) return core::Fail(value.error());
    // The field name is stored as written; escapes are undone in values only.
    sel.terms_.push_back(FieldTerm{std::string(part.substr(0, at)), std::move(*value), op == "!="});
  }
  return sel;
}

bool FieldSelector::Matches(const FieldSet& fields) const {
  for (const FieldTerm& t : terms_) {
    auto it = fields.find(t.field);
    std::string_view have = it == fields.end() ? std::string_view() : std::string_view(it->second);
    // A term fails when equality and negation agree. For phase!=Running, the value "Running" gives
    // true == true and fails, while "Failed" gives false == true and passes. With no terms the
    // loop never runs and everything matches.
    if ((have == t.value) == t.negated) return false;
  }
  return true;
}

std::string FieldSelector::String() const {
  std::string out;
  for (size_t i = 0; i < terms_.size(); ++i) {
    if (i) out += ",";
    out += terms_[i].field;
    out += terms_[i].negated ? "!=" : "=";
    out += EscapeFieldValue(terms_[i].value);
  }
  return out;
}

const std::string* FieldSelector::RequiresExactMatch(std::string_view field) const {
  for (const FieldTerm& t : terms_) {
    // The pointer refers into terms_, so it is valid only while this selector lives unchanged. The
    // first matching term in sorted order wins.
    if (!t.negated && t.field == field) return &t.value;
  }
  return nullptr;
}

}  // namespace platform::kube
