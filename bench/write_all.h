// Output of the whole-process benchmark programs: the whole text to a file
// descriptor, as the programs they are timed against write theirs.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace bench {

inline bool WriteAll(int fd, std::string_view bytes) {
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

}  // namespace bench
