// Source maps (revision 3, Base64 VLQ mappings): parsing a map and looking
// up the original position of a point in the generated code.
//
// Lookups answer as the reference consumer (the source-map library's
// originalPositionFor) does: generated lines count from 1 and columns from
// 0; the mapping found is the last one on that line that starts at or
// before the column; the original line counts from 1 and the column from
// 0. A mapping without a source finds nothing.
//
//   auto map = sourcemap::Parse(bytes);
//   if (!map) return map.error();
//   if (auto pos = map->OriginalPositionFor(12, 4)) use(pos->source, pos->line);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::sourcemap {

struct OriginalPosition {
  std::string source;
  std::string name;  // empty when the mapping names no symbol
  int64_t line = 0;
  int64_t column = 0;
};

class Map {
 public:
  // The original position of generated line (from 1) and column (from 0);
  // none when no mapping with a source covers it.
  std::optional<OriginalPosition> OriginalPositionFor(int64_t line, int64_t column) const;

  const std::vector<std::string>& sources() const { return sources_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  friend core::Result<Map> Parse(std::string_view text);
  struct Segment {
    int64_t column = 0;
    int32_t source = -1;  // -1: no source
    int64_t original_line = 0;
    int64_t original_column = 0;
    int32_t name = -1;  // -1: no name
  };
  std::vector<std::string> sources_;
  std::vector<std::string> names_;
  // One entry per generated line (index 0 is line 1), each ordered by
  // generated column.
  std::vector<std::vector<Segment>> lines_;
};

// Parses a source map; an index map (with "sections"), another version or
// malformed mappings fail with an error saying what is wrong.
core::Result<Map> Parse(std::string_view text);

}  // namespace platform::sourcemap
