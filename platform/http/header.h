// HTTP header fields: names in canonical form, several values per name.
//
// Names are stored canonicalised (content-type -> Content-Type) so that
// lookups ignore case, and the order in which names and values were first
// added is kept for iteration. Writing in wire form sorts by name, so the
// same header always gives the same bytes whatever the order of insertion.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// The canonical form of a header name: the first letter and every letter
// after a hyphen in upper case, the rest in lower case. A name holding a
// byte that is not valid in a header name (a space, a colon, ...) is
// returned as is.
std::string CanonicalHeaderKey(std::string_view name);

// Whether name is a valid header field name (a non-empty token).
bool ValidHeaderFieldName(std::string_view name);

// Whether value may be sent as a header field value: no control bytes
// other than horizontal tab, so no CR or LF that would start a new field.
bool ValidHeaderFieldValue(std::string_view value);

class Header {
 public:
  struct Field {
    std::string name;                 // canonical
    std::vector<std::string> values;  // in order of insertion, never empty
  };

  Header() = default;
  Header(std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

  // The first value of the named field, or an empty view. The view is
  // valid until the header is next modified.
  std::string_view Get(std::string_view name) const;
  // All values of the named field; empty when absent.
  std::span<const std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }

  // Appends a value to the named field.
  void Add(std::string_view name, std::string value);
  // Replaces every value of the named field by one.
  void Set(std::string_view name, std::string value);
  void Del(std::string_view name);

  Header Clone() const { return *this; }

  // The number of distinct names.
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

  // Names sorted bytewise.
  std::vector<std::string_view> SortedNames() const;

  // Appends "Name: value\r\n" lines sorted by name, values in insertion
  // order. Fields with invalid names are skipped; CR and LF in values become
  // spaces and surrounding blanks are trimmed.
  void Write(std::string& out) const;
  std::string String() const {
    std::string out;
    Write(out);
    return out;
  }

  friend bool operator==(const Header&, const Header&) = default;

 private:
  const Field* Find(std::string_view name) const;
  Field* Find(std::string_view name);

  std::vector<Field> fields_;
};

}  // namespace platform::http
