// json-roundtrip: the whole-process JSON round trip a user meets: read a
// file, parse it, write it back as compact JSON to standard output. Timed
// against a Go program doing the same with encoding/json by
// bench/json_process.sh.
//
//   json-roundtrip [--float64] FILE   round trip (numbers as float64 with
//                                     --float64, exact texts otherwise)
//   json-roundtrip --make BYTES FILE  writes the benchmark document
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/json_document.h"
#include "platform/core/file.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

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
  int arg = 1;
  if (argc == 3 && std::string_view(argv[1]) == "--float64") {
    options.numbers = platform::json::NumberMode::kFloat64;
    arg = 2;
  }
  if (arg != argc - 1) {
    std::fprintf(stderr, "usage: json-roundtrip [--float64] FILE | --make BYTES FILE\n");
    return 2;
  }
  auto text = platform::core::ReadFile(argv[arg]);
  if (!text) {
    std::fprintf(stderr, "json-roundtrip: %s\n", text.error().Message().c_str());
    return 1;
  }
  auto doc = platform::json::Parse(*text, options);
  if (!doc) {
    std::fprintf(stderr, "json-roundtrip: %s\n", doc.error().Message().c_str());
    return 1;
  }
  auto out = platform::json::Write(*doc, {.trailing_newline = true});
  if (!out) {
    std::fprintf(stderr, "json-roundtrip: %s\n", out.error().Message().c_str());
    return 1;
  }
  if (!WriteAll(STDOUT_FILENO, *out)) {
    std::fprintf(stderr, "json-roundtrip: write: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
