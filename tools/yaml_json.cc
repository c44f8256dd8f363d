// yaml-json FILE: prints each document of a YAML stream as one line of
// compact JSON. Exits 1 when the stream cannot be read or converted.
#include <cstdio>
#include <string>

#include "platform/core/file.h"
#include "platform/json/writer.h"
#include "platform/yaml/convert.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml-json FILE\n");
    return 2;
  }
  auto input = platform::core::ReadFile(argv[1]);
  if (!input) {
    std::fprintf(stderr, "yaml-json: %s\n", input.error().Message().c_str());
    return 2;
  }
  auto docs = platform::yaml::DecodeAll(*input);
  if (!docs) {
    std::fprintf(stderr, "%s\n", docs.error().Message().c_str());
    return 1;
  }
  platform::json::WriteOptions options;
  options.escape_html = false;
  options.trailing_newline = true;
  std::string out;
  for (const auto& doc : *docs) {
    if (auto err = platform::json::Append(out, doc, options)) {
      std::fprintf(stderr, "yaml-json: %s\n", err.Message().c_str());
      return 1;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
