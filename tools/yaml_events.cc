// yaml-events FILE: prints the parse events of a YAML stream in the form of
// the public YAML test suite's test.event files. Exits 1 on invalid input.
#include <cstdio>
#include <string>

#include "platform/core/file.h"
#include "platform/yaml/events.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml-events FILE\n");
    return 2;
  }
  auto input = platform::core::ReadFile(argv[1]);
  if (!input) {
    std::fprintf(stderr, "yaml-events: %s\n", input.error().Message().c_str());
    return 2;
  }
  auto events = platform::yaml::EventLines(*input);
  if (!events) {
    std::fprintf(stderr, "%s\n", events.error().Message().c_str());
    return 1;
  }
  std::fwrite(events->data(), 1, events->size(), stdout);
  return 0;
}
