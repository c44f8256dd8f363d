// yaml-roundtrip FILE: reads a YAML stream into nodes and writes it back in
// the default layout (two-space indentation, sequences indented under their
// keys). Exits 1 when the stream cannot be read.
#include <cstdio>
#include <string>

#include "platform/core/file.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml-roundtrip FILE\n");
    return 2;
  }
  auto input = platform::core::ReadFile(argv[1]);
  if (!input) {
    std::fprintf(stderr, "yaml-roundtrip: %s\n", input.error().Message().c_str());
    return 2;
  }
  std::string text = *input;
  auto docs = platform::yaml::ReadAll(text);
  if (!docs) {
    std::fprintf(stderr, "%s\n", docs.error().Message().c_str());
    return 1;
  }
  std::string out = platform::yaml::WriteAll(*docs);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
