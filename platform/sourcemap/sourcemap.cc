/*
 * Turns source map JSON into sorted segments per generated line and answers position lookups by
 * binary search. Parse checks the document, normalises the source paths, then decodes the mappings
 * text in one pass, adding each number to a running total because the format stores differences.
 * It refuses segments that name an unlisted source or name, and OriginalPositionFor relies on this
 * when it indexes both lists unchecked. The sort at the end of Parse is equally needed, as the
 * search assumes ordered columns.
 */
#include "platform/sourcemap/sourcemap.h"

#include <algorithm>

#include "platform/json/reader.h"
#include "platform/value/value.h"

namespace platform::sourcemap {
namespace {

using core::Fail;
using value::Value;

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Reads one Base64 VLQ number of a segment starting at pos.
core::Result<int64_t> ReadVLQ(std::string_view mappings, size_t& pos) {
  // Each digit carries five bits, lowest group first, and its bit 32 says that another digit
  // follows. The lowest bit of the whole is the sign. "I" is 8, so 4; "D" is 3, so -1; "gB" is 0
  // plus 1 << 5, so 32, which gives 16.
  uint64_t result = 0;
  int shift = 0;
  while (true) {
    if (pos >= mappings.size() || mappings[pos] == ',' || mappings[pos] == ';')
      return Fail("source map: mappings end inside a number");
    int digit = Base64Digit(mappings[pos]);
    if (digit < 0) return Fail(std::string("source map: invalid character '") + mappings[pos] + "' in mappings");
    ++pos;
    // Shifts run 0, 5 and so on to 60; the next, 65, would be undefined for a 64-bit value.
    if (shift > 60) return Fail("source map: number in mappings out of range");
    result |= static_cast<uint64_t>(digit & 31) << shift;
    shift += 5;
    if ((digit & 32) == 0) break;
  }
  // Dropping the sign bit leaves at most 63 bits, so neither the cast nor the negation can
  // overflow.
  int64_t magnitude = static_cast<int64_t>(result >> 1);
  return (result & 1) ? -magnitude : magnitude;
}

// The reference consumer's path normalisation: "." segments dropped, ".."
// resolved against the segment before it, runs of "/" folded.
std::string Normalize(std::string_view path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = path.find_first_not_of('/', slash);
    if (start == std::string_view::npos) {
      // A trailing "/" is kept as an empty last part, so "a/" stays "a/".
      parts.emplace_back();
      break;
    }
  }
  int up = 0;
  // Walks from the right, with up counting the ".." parts still waiting for a segment to cancel;
  // they stand directly after position i. In "x/../a.js" the ".." sets up to 1, then "x" is erased
  // with it and "a.js" remains. Erasing at i or later leaves the parts still to be visited in
  // place. A leading ".." with nothing before it stays, as in "../a".
  for (size_t i = parts.size(); i-- > 0;) {
    const std::string& part = parts[i];
    if (part == ".") {
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (part == "..") {
      ++up;
    } else if (up > 0) {
      // Empty parts occur only first or last, and the last is visited while up is still 0, so this
      // is the root of an absolute path.
      if (part.empty()) {
        // Above the root of an absolute path: the ".." segments go.
        auto first = parts.begin() + static_cast<std::ptrdiff_t>(i + 1);
        parts.erase(first, first + std::min<std::ptrdiff_t>(up, parts.end() - first));
        up = 0;
      } else {
        auto first = parts.begin() + static_cast<std::ptrdiff_t>(i);
        parts.erase(first, first + std::min<std::ptrdiff_t>(2, parts.end() - first));
        --up;
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  // Everything cancelled out, as in "a/..", which becomes ".".
  if (out.empty()) return absolute ? "/" : ".";
  return out;
}

std::string Join(std::string_view root, std::string_view path) {
  if (root.empty()) root = ".";
  // An absolute path ignores the root and is returned as it is.
  if (!path.empty() && path.front() == '/') return std::string(path);
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  return Normalize(std::string(root) + "/" + std::string(path));
}

core::Result<std::vector<std::string>> StringList(const value::Map& doc, std::string_view key, bool required) {
  std::vector<std::string> out;
  const Value* v = doc.Find(key);
  // A null member counts as a missing one.
  if (!v || v->IsNull()) {
    if (required) return Fail("source map: no \"" + std::string(key) + "\" member");
    return out;
  }
  if (!v->IsList()) return Fail("source map: \"" + std::string(key) + "\" is not a list");
  for (const Value& item : v->AsList()) {
    // The reference consumer reads a null source as the text "null".
    if (item.IsNull())
      out.emplace_back("null");
    else if (item.IsString())
      out.emplace_back(item.AsString());
    else
      return Fail("source map: \"" + std::string(key) + "\" holds something other than text");
  }
  return out;
}

}  // namespace

core::Result<Map> Parse(std::string_view text) {
  // A map may start with a line that keeps it from being run as script.
  if (text.starts_with(")]}'")) {
    size_t nl = text.find('\n');
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  auto parsed = json::Parse(text);
  if (!parsed) return Fail(core::WithCause("source map: " + parsed.error().Message(), parsed.error()));
  if (!parsed->IsMap()) return Fail("source map: not a JSON object");
  const value::Map& doc = parsed->AsMap();
  if (doc.Contains("sections")) return Fail("source map: index maps with sections are not supported");
  const Value* version = doc.Find("version");
  if (!version || version->ToInt64() != 3) return Fail("source map: unsupported version (want 3)");

  Map map;
  auto sources = StringList(doc, "sources", true);
  if (!sources) return Fail(sources.error());
  auto names = StringList(doc, "names", false);
  if (!names) return Fail(names.error());
  std::string root;
  if (const Value* r = doc.Find("sourceRoot"); r && r->IsString()) root = std::string(r->AsString());
  for (const std::string& s : *sources) {
    std::string normalized = Normalize(s);
    // With root "src", the source "./a.js" is first normalised to "a.js" and then joined to
    // "src/a.js".
    map.sources_.push_back(root.empty() ? normalized : Join(root, normalized));
  }
  map.names_ = std::move(*names);

  const Value* mappings_value = doc.Find("mappings");
  if (!mappings_value || !mappings_value->IsString()) return Fail("source map: no \"mappings\" text");
  std::string_view mappings = mappings_value->AsString();

  map.lines_.emplace_back();
  // Running totals that carry over from segment to segment and across lines. Only the generated
  // column starts again at 0 after a ";".
  int64_t source = 0, original_line = 0, original_column = 0, name = 0;
  int64_t column = 0;
  size_t pos = 0;
  while (pos < mappings.size()) {
    char c = mappings[pos];
    if (c == ';') {
      map.lines_.emplace_back();
      column = 0;
      ++pos;
      continue;
    }
    if (c == ',') {
      ++pos;
      continue;
    }
    int64_t fields[5];
    int n = 0;
    while (pos < mappings.size() && mappings[pos] != ',' && mappings[pos] != ';') {
      // Checked before reading, so that a sixth number is never stored past the end of fields.
      if (n == 5) return Fail("source map: a segment has more than five fields");
      auto v = ReadVLQ(mappings, pos);
      if (!v) return Fail(v.error());
      fields[n++] = *v;
    }
    // The loop above ran at least once, since c was no separator, so n is 1 to 5. One field is a
    // mapping without a source, four add the source position and five a name as well.
    if (n == 2) return Fail("source map: found a source, but no line and column");
    if (n == 3) return Fail("source map: found a source and line, but no column");
    Map::Segment seg;
    column += fields[0];
    seg.column = column;
    if (n >= 4) {
      source += fields[1];
      original_line += fields[2];
      original_column += fields[3];
      // The total is checked, not the difference, which may rightly be negative when going back to
      // an earlier source.
      if (source < 0 || source >= static_cast<int64_t>(map.sources_.size()))
        return Fail("source map: a segment names source " + std::to_string(source) + ", which is not listed");
      seg.source = static_cast<int32_t>(source);
      // The mappings count original lines from 0 and callers count them from 1; columns count from
      // 0 in both.
      seg.original_line = original_line + 1;
      seg.original_column = original_column;
      if (n == 5) {
        name += fields[4];
        if (name < 0 || name >= static_cast<int64_t>(map.names_.size()))
          return Fail("source map: a segment names name " + std::to_string(name) + ", which is not listed");
        seg.name = static_cast<int32_t>(name);
      }
    }
    map.lines_.back().push_back(seg);
  }
  // Ordered as the reference consumer orders its mappings, so that of
  // several at one column the same one is found.
  for (auto& line : map.lines_) {
    // A segment without a source has source -1 and sorts first among those at its column. The
    // lookup takes the first of equals, so such a column finds nothing even if another segment
    // there has a source.
    std::stable_sort(line.begin(), line.end(), [](const Map::Segment& a, const Map::Segment& b) {
      if (a.column != b.column) return a.column < b.column;
      if (a.source != b.source) return a.source < b.source;
      if (a.original_line != b.original_line) return a.original_line < b.original_line;
      if (a.original_column != b.original_column) return a.original_column < b.original_column;
      return a.name < b.name;
    });
  }
  return map;
}

std::optional<OriginalPosition> Map::OriginalPositionFor(int64_t line, int64_t column) const {
  if (line < 1 || column < 0 || line > static_cast<int64_t>(lines_.size())) return std::nullopt;
  const std::vector<Segment>& segments = lines_[static_cast<size_t>(line - 1)];
  // Finds the first segment beyond the column; the one before it covers the column. With segments
  // at 0, 4 and 6, column 3 stops at 4 and so uses 0.
  auto after = std::upper_bound(segments.begin(), segments.end(), column,
                                [](int64_t col, const Segment& s) { return col < s.column; });
  // The line has no segments, or the column lies before its first one.
  if (after == segments.begin()) return std::nullopt;
  // The first of the segments that share the column found.
  auto found = std::prev(after);
  while (found != segments.begin() && std::prev(found)->column == found->column) --found;
  if (found->source < 0) return std::nullopt;
  OriginalPosition pos;
  // The strings are copied, so the result does not depend on the map staying alive.
  pos.source = sources_[static_cast<size_t>(found->source)];
  if (found->name >= 0) pos.name = names_[static_cast<size_t>(found->name)];
  pos.line = found->original_line;
  pos.column = found->original_column;
  return pos;
}

}  // namespace platform::sourcemap
