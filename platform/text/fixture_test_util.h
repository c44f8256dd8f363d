// Reads the tab-separated expected outputs in testdata/ (written by
// testdata/gen): a header line of column names, then one record a line,
// with \\, \t, \n, \r and \xNN escapes inside fields.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text::testing {

using Record = std::map<std::string, std::string, std::less<>>;

inline std::string UnescapeField(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x':
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      default: out += c;
    }
  }
  return out;
}

inline std::vector<std::string> SplitFields(std::string_view line, char sep) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(sep, start);
    fields.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Splits an unescaped list field on the unit separator; "" is no element.
inline std::vector<std::string> ListField(std::string_view s) {
  if (s.empty()) return {};
  return SplitFields(s, '\x1f');
}

inline std::vector<Record> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/text/testdata/" + name);
  std::vector<Record> records;
  std::string line;
  if (!std::getline(in, line)) return records;
  const std::vector<std::string> columns = SplitFields(line, '\t');
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = SplitFields(line, '\t');
    Record r;
    for (size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
      r[columns[i]] = UnescapeField(fields[i]);
    }
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace platform::text::testing
