#include "platform/core/allocator.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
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
  // The heap grows by this much more than a block needs, so that the
  // first growth reserves what a listing uses; that range is then asked
  // for in huge pages (get trials over 10,000 trials: about 4,100 page
  // faults to 1,300, and a third less wall time; bench/listing_bench
  // BM_GetTrials). Address space only: memory is still taken as touched,
  // 2 MB at a time where the kernel grants huge pages, 4 KB elsewhere.
  constexpr int kTopPad = 32 << 20;
  (void)mallopt(M_TOP_PAD, kTopPad);
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* block = malloc(1 << 20);  // more than the start-up heap has free
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  free(block);
  // The growth just made: where the break was, rounded up to a page.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = (before + page - 1) & ~(page - 1);
  if (block == nullptr || before == static_cast<std::uintptr_t>(-1) || top <= start) return;
  (void)madvise(reinterpret_cast<void*>(start), top - start, MADV_HUGEPAGE);
#endif
}

}  // namespace platform::core
