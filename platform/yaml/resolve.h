// Core-schema typing of plain scalars, as Go's YAML library applies it: which
// texts read as null, bool, int, float or timestamp, and their values. The
// writer uses it to quote strings that would otherwise read back as
// something else; the value conversions use it to type scalars.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::yaml {

struct Resolved {
  std::string_view tag;  // one of the short core tags, or kMergeTag for "<<"
  bool bool_value = false;
  bool is_unsigned = false;  // an int beyond int64, held in uint_value
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
};

// Types a plain (untagged, unquoted) scalar.
Resolved ResolvePlain(std::string_view text);

// Whether text is a timestamp in one of the accepted layouts (a date, or a
// date and time).
bool IsTimestamp(std::string_view text);

// Texts that YAML 1.1 readers take as booleans ("yes", "off", ...) or
// sexagesimal floats ("1:20"); written quoted so old readers agree.
bool IsOldBool(std::string_view text);
bool IsBase60Float(std::string_view text);

}  // namespace platform::yaml
