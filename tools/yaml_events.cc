// yaml-events FILE: prints the parse events of a YAML stream in the form of
// the public YAML test suite's test.event files. Exits 1 on invalid input.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/yaml/events.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml-events FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "yaml-events: cannot open %s\n", argv[1]);
    return 2;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  auto events = platform::yaml::EventLines(buf.str());
  if (!events) {
    std::fprintf(stderr, "%s\n", events.error().Message().c_str());
    return 1;
  }
  std::fwrite(events->data(), 1, events->size(), stdout);
  return 0;
}
