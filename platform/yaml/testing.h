// Helpers shared by this library's tests: fixture files and the JSON lines
// the Go generator writes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/testutil/paths.h"

namespace platform::yaml::testing {

inline std::string Fixture(const std::string& relative) {
  return std::string(VELTRANE_SOURCE_DIR) + "/platform/yaml/testdata/" + relative;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Each line of the file is a JSON list of strings.
inline std::vector<std::vector<std::string>> ReadRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto v = json::Parse(line);
    if (!v || !v->IsList()) continue;
    std::vector<std::string> row;
    for (const auto& cell : v->AsList()) row.emplace_back(cell.AsString());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace platform::yaml::testing
