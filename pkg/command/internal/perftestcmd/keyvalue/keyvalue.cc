#include "pkg/command/internal/perftestcmd/keyvalue/keyvalue.h"

#include "platform/core/file.h"
#include "platform/core/quote.h"
#include "platform/core/strings.h"

namespace veltrane::command::internal::perftestcmd::keyvalue {

namespace core = platform::core;

namespace {

Map& Ensure(std::shared_ptr<Map>* map) {
  if (!*map) *map = std::make_shared<Map>();
  return **map;
}

// A value that is exactly one quoted literal: double quotes with escapes,
// back quotes, or single quotes around one character.
std::string Unquoted(std::string_view value) {
  if (value.size() < 2) return std::string(value);
  char q = value.front();
  if ((q != '"' && q != '`' && q != '\'') || value.back() != q) return std::string(value);
  auto text = core::Unquote(value);
  return text ? *text : std::string(value);
}

}  // namespace

core::Status SetEntry(Map& map, std::string_view text, bool unquote) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return core::New("missing \"=\": " + core::Quote(text));
  std::string_view value = text.substr(eq + 1);
  map[std::string(text.substr(0, eq))] = unquote ? Unquoted(value) : std::string(value);
  return {};
}

core::Status KeyValueFlag::Set(std::string_view text) { return SetEntry(Ensure(map_), text, unquote_); }

core::Status KeyValueFileFlag::Set(std::string_view path) {
  Map& map = Ensure(map_);
  auto content = core::ReadFile(path);
  if (!content) return content.error();
  std::string_view rest = *content;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A CRLF file gives the same entries as an LF one.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!core::TrimSpace(line).empty()) {
      if (core::Status err = SetEntry(map, line, unquote_)) return err;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return {};
}

}  // namespace veltrane::command::internal::perftestcmd::keyvalue
