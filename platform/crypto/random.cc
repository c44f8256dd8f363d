#include "platform/crypto/random.h"

#include <algorithm>

#include "platform/crypto/crypto_api.h"

namespace platform::crypto {

core::Result<std::string> RandomBytes(size_t n) {
  auto api = LoadCrypto();
  if (!api) return core::Fail(api.error());
  std::string out(n, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  // The generator takes an int count, so large requests go in pieces.
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < n;) {
    size_t step = std::min(kChunk, n - done);
    if ((*api)->rand_bytes(p + done, static_cast<int>(step)) != 1) {
      return core::Fail("crypto: no random bytes available");
    }
    done += step;
  }
  return out;
}

}  // namespace platform::crypto
