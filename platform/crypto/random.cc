#include "platform/crypto/random.h"

#include <cstdint>
#include <span>

#include "platform/core/entropy.h"

namespace platform::crypto {

core::Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (core::Error err = core::SystemEntropy(std::span(reinterpret_cast<uint8_t*>(out.data()), n)))
    return core::Fail(core::WithCause("crypto: no random bytes available: " + err.Message(), err));
  return out;
}

}  // namespace platform::crypto
