#include "platform/core/file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::core {

Result<std::string> ReadFile(std::string_view path) {
  const std::string name(path);
  // A directory opens on Linux and then reads as empty, which would pass
  // for an empty file.
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) return Fail("cannot read " + name);
  std::ifstream in(name, std::ios::binary);
  if (!in) return Fail("cannot open " + name);
  std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Fail("cannot read " + name);
  return out;
}

}  // namespace platform::core
