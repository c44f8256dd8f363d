/*
 * Fills a buffer from getrandom, looping because a call may deliver fewer bytes than asked or be
 * interrupted by a signal; an empty buffer succeeds without a call.
 */
#include "platform/core/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::core {

Error SystemEntropy(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return New(std::string("reading random bytes: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return Error();
}

}  // namespace platform::core
