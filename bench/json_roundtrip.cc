// json-roundtrip: the whole-process JSON round trip a user meets: read a
// file, parse it, write it back as compact JSON to standard output. Timed
// against a Go program doing the same with encoding/json by
// bench/json_process.sh.
//
//   json-roundtrip [--float64] [--free] FILE
//       round trip (numbers as float64 with --float64, exact texts
//       otherwise; --free frees the tree before the process ends)
//   json-roundtrip --make BYTES FILE  writes the benchmark document
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/json_document.h"
#include "bench/write_all.h"
#include "platform/core/file.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--make") {
    std::string doc = bench_json::Document(std::strtoull(argv[2], nullptr, 10));
    if (auto st = platform::core::WriteFileAtomic(argv[3], doc, 0644)) {
      std::fprintf(stderr, "json-roundtrip: %s\n", st.Message().c_str());
      return 1;
    }
    return 0;
  }
  platform::json::ReadOptions options;
  bool free_tree = false;
  int arg = 1;
  for (; arg < argc - 1; ++arg) {
    std::string_view flag = argv[arg];
    if (flag == "--float64") {
      options.numbers = platform::json::NumberMode::kFloat64;
    } else if (flag == "--free") {
      free_tree = true;
    } else {
      break;
    }
  }
  if (arg != argc - 1) {
    std::fprintf(stderr, "usage: json-roundtrip [--float64] [--free] FILE | --make BYTES FILE\n");
    return 2;
  }
  auto text = platform::core::ReadFile(argv[arg]);
  if (!text) {
    std::fprintf(stderr, "json-roundtrip: %s\n", text.error().Message().c_str());
    return 1;
  }
  // The tree holds copies of what it needs: the text is handed to the
  // reader, which lets its pages go as it reads, and the output is written
  // in pieces as it is made, as a program that streams would.
  auto doc = platform::json::ParseTaking(std::move(*text), options);
  if (!doc) {
    std::fprintf(stderr, "json-roundtrip: %s\n", doc.error().Message().c_str());
    return 1;
  }
  auto write = [](std::string_view piece) -> platform::core::Status {
    if (!bench::WriteAll(STDOUT_FILENO, piece))
      return platform::core::New(std::string("write: ") + std::strerror(errno));
    return {};
  };
  if (auto st = platform::json::WritePieces(*doc, write, {.trailing_newline = true})) {
    std::fprintf(stderr, "json-roundtrip: %s\n", st.Message().c_str());
    return 1;
  }
  // The process ends here: freeing the tree node by node would only hand
  // memory back that the system reclaims at once (a quarter of the run).
  // --free does it anyway, to time it.
  if (free_tree) return 0;
  std::_Exit(0);
}
