/*
 * Stores header fields in a flat vector, one entry per distinct name, and searches it from the
 * front on each lookup. Get, Values, Add, Set and Del agree on what counts as the same name
 * because they all match through SameName. Add creates the entry for a new name and canonicalises
 * it there. Values are kept as given; Write cleans a copy of each one and leaves the stored text
 * alone.
 */
#include "platform/http/header.h"

#include <algorithm>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"

namespace platform::http {
namespace {

// RFC 7230 tchar.
constexpr bool IsTokenByte(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps 'A' (0x41) to 'a' (0x61), so one range check covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

bool AllTokenBytes(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsTokenByte(static_cast<unsigned char>(c)); });
}

// Names compare as their canonical forms do: case-insensitively when the
// name is a token, byte for byte when it was kept as is.
bool SameName(std::string_view stored, std::string_view name) {
  // Testing name alone is enough: folding letters cannot make a stored name with a non-token byte
  // equal to a token.
  if (AllTokenBytes(name)) return core::EqualFoldAscii(stored, name);
  return stored == name;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  if (!AllTokenBytes(name)) return out;
  bool upper = true;
  for (char& c : out) {
    c = upper ? core::ToUpperAscii(c) : core::ToLowerAscii(c);
    // A hyphen raises the flag for the next byte and any other byte clears it, so "x--y" gives
    // "X--Y".
    upper = c == '-';
  }
  return out;
}

bool ValidHeaderFieldName(std::string_view name) { return !name.empty() && AllTokenBytes(name); }

bool ValidHeaderFieldValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

Header::Header(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  for (const auto& [name, value] : fields) Add(name, std::string(value));
}

const Header::Field* Header::Find(std::string_view name) const {
  for (const Field& f : fields_) {
    if (SameName(f.name, name)) return &f;
  }
  return nullptr;
}

Header::Field* Header::Find(std::string_view name) {
  return const_cast<Field*>(static_cast<const Header*>(this)->Find(name));
}

std::string_view Header::Get(std::string_view name) const {
  const Field* f = Find(name);
  // front() needs a non-empty list: Add creates a field together with its first value, and Set
  // refills the list right after clearing it.
  return f ? std::string_view(f->values.front()) : std::string_view();
}

std::span<const std::string> Header::Values(std::string_view name) const {
  const Field* f = Find(name);
  return f ? std::span<const std::string>(f->values) : std::span<const std::string>();
}

void Header::Add(std::string_view name, std::string value) {
  if (Field* f = Find(name)) {
    f->values.push_back(std::move(value));
    return;
  }
  Field& f = fields_.emplace_back();
  f.name = CanonicalHeaderKey(name);
  f.values.push_back(std::move(value));
}

void Header::Set(std::string_view name, std::string value) {
  if (Field* f = Find(name)) {
    // The entry is refilled in place, so the name keeps its position in iteration order.
    f->values.clear();
    f->values.push_back(std::move(value));
    return;
  }
  Add(name, std::move(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return SameName(f.name, name); });
}

std::vector<std::string_view> Header::SortedNames() const {
  std::vector<std::string_view> names;
  names.reserve(fields_.size());
  for (const Field& f : fields_) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

void Header::Write(std::string& out) const {
  for (std::string_view name : SortedNames()) {
    if (!ValidHeaderFieldName(name)) continue;
    for (const std::string& raw : Values(name)) {
      std::string value = raw;
      // Line breaks become spaces before the trim, so a value ending in CRLF loses it entirely.
      std::replace_if(
          value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
      out.append(name).append(": ").append(core::TrimBlanks(value)).append("\r\n");
    }
  }
}

}  // namespace platform::http
