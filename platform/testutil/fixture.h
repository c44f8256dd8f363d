// Readers for the expected outputs that tests keep in <folder>/testdata/
// (written by the small Go generators beside them). Test-only: the helpers
// report a missing or empty fixture through GoogleTest rather than quietly
// running zero cases.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testutil/paths.h"

namespace platform::testutil {

// dir is the folder rooted at the repository, e.g. "platform/url"; ""
// for the repository's own testdata/ (the shared suites and fault inputs).
inline std::string FixturePath(std::string_view dir, std::string_view name) {
  std::string path(VELTRANE_SOURCE_DIR);
  path += '/';
  if (!dir.empty()) {
    path += dir;
    path += '/';
  }
  path += "testdata/";
  path += name;
  return path;
}

// The whole of a fixture file, bytes as they are; a missing one fails the
// test and reads as "".
inline std::string FixtureText(std::string_view dir, std::string_view name) {
  std::ifstream in(FixturePath(dir, name), std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << FixturePath(dir, name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits on every sep; empty fields, trailing ones included, are kept.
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

// Undoes the \\, \t, \n, \r and \xNN escapes the generators put in fields.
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

// Splits an unescaped list field on the unit separator; "" is no element.
inline std::vector<std::string> ListField(std::string_view s) {
  if (s.empty()) return {};
  return SplitFields(s, '\x1f');
}

// Every line of a headerless tab-separated table, fields left as written.
inline std::vector<std::vector<std::string>> ReadTable(std::string_view dir, std::string_view name) {
  std::ifstream in(FixturePath(dir, name));
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) rows.push_back(SplitFields(line, '\t'));
  return rows;
}

// The rows of a headerless table whose first field is kind, for fixtures
// that keep several kinds of case in one file.
inline std::vector<std::vector<std::string>> ReadRows(std::string_view dir, std::string_view name,
                                                      std::string_view kind) {
  std::vector<std::vector<std::string>> rows;
  for (std::vector<std::string>& fields : ReadTable(dir, name)) {
    if (fields[0] == kind) rows.push_back(std::move(fields));
  }
  EXPECT_FALSE(rows.empty()) << "no " << kind << " rows in " << name;
  return rows;
}

using Record = std::map<std::string, std::string, std::less<>>;

// A table with a header line of column names, then one record a line with
// escaped fields.
inline std::vector<Record> ReadFixture(std::string_view dir, std::string_view name) {
  std::ifstream in(FixturePath(dir, name));
  EXPECT_TRUE(in) << "missing fixture " << name;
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

}  // namespace platform::testutil
