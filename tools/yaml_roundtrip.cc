// yaml-roundtrip FILE: reads a YAML stream into nodes and writes it back in
// the default layout (two-space indentation, sequences indented under their
// keys). Exits 1 when the stream cannot be read.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml-roundtrip FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "yaml-roundtrip: cannot open %s\n", argv[1]);
    return 2;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  auto docs = platform::yaml::ReadAll(text);
  if (!docs) {
    std::fprintf(stderr, "%s\n", docs.error().Message().c_str());
    return 1;
  }
  std::string out = platform::yaml::WriteAll(*docs);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
