#include "platform/core/allocator.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::core {

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // Up to this size a block comes from the heap and returns to it.
  constexpr int kMapThreshold = 4 << 20;
  // A heap's free top is given back only once it is this large.
  constexpr int kTrimThreshold = 64 << 20;
  (void)mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace platform::core
