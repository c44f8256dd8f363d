// yaml-process: the whole-process YAML round trip a user meets: read a file,
// parse every document into nodes (comments kept), write the stream back in
// the default layout to standard output. Timed against a Go program doing
// the same with yaml.v3 by bench/yaml_process.sh.
//
//   yaml-process [--free] FILE      round trip (--free frees the trees
//                                   before the process ends)
//   yaml-process --make BYTES FILE  writes the benchmark stream
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/write_all.h"
#include "bench/yaml_document.h"
#include "platform/core/file.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--make") {
    size_t bytes = std::strtoull(argv[2], nullptr, 10);
    std::string doc;
    for (int i = 0; doc.size() < bytes; i++) doc += bench_yaml::Manifest(i);
    if (auto st = platform::core::WriteFileAtomic(argv[3], doc, 0644)) {
      std::fprintf(stderr, "yaml-process: %s\n", st.Message().c_str());
      return 1;
    }
    return 0;
  }
  bool free_tree = argc == 3 && std::string_view(argv[1]) == "--free";
  if (argc != 2 && !free_tree) {
    std::fprintf(stderr, "usage: yaml-process [--free] FILE | --make BYTES FILE\n");
    return 2;
  }
  auto text = platform::core::ReadFile(argv[argc - 1]);
  if (!text) {
    std::fprintf(stderr, "yaml-process: %s\n", text.error().Message().c_str());
    return 1;
  }
  auto docs = platform::yaml::ReadAll(*text);
  if (!docs) {
    std::fprintf(stderr, "yaml-process: %s\n", docs.error().Message().c_str());
    return 1;
  }
  // The trees hold copies of what they need: the text goes before the
  // output is made, as a program that is done with it would let it go.
  std::string().swap(*text);
  std::string out = platform::yaml::WriteAll(*docs);
  if (!bench::WriteAll(STDOUT_FILENO, out)) {
    std::fprintf(stderr, "yaml-process: write: %s\n", std::strerror(errno));
    return 1;
  }
  // The process ends here: freeing the trees node by node would only hand
  // memory back that the system reclaims at once. --free does it anyway, to
  // time it.
  if (free_tree) return 0;
  std::_Exit(0);
}
