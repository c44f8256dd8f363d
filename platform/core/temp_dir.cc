#include "platform/core/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::core {

Result<std::string> MakeTempDir(std::string_view dir, std::string_view prefix) {
  const std::string tmpl = std::string(dir) + "/" + std::string(prefix) + "XXXXXX";
  std::string path = tmpl;  // mkdtemp fills in the name, even when it fails
  if (::mkdtemp(path.data()) == nullptr) {
    const int err = errno;
    return Fail("mkdtemp " + tmpl + ": " + std::strerror(err));
  }
  return path;
}

}  // namespace platform::core
