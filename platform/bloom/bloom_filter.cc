#include "platform/bloom/bloom_filter.h"

#include <algorithm>
#include <cmath>

namespace platform::bloom {

namespace {

// Two independent 64-bit hashes of key (FNV-1a with two offsets, each
// finished with a 64-bit mixer); the filter's k positions are combined
// from them (Kirsch and Mitzenmacher).
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t Fnv(std::string_view key, uint64_t offset) {
  uint64_t h = offset;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return Mix(h);
}

struct Hashes {
  uint64_t h1, h2;
};

Hashes HashOf(std::string_view key) {
  // An odd step visits distinct positions for any table size.
  return {Fnv(key, 0xcbf29ce484222325ULL), Fnv(key, 0x84222325cbf29ce4ULL) | 1};
}

}  // namespace

BloomFilter::BloomFilter(uint64_t capacity, uint64_t one_in_rate) {
  const double n = static_cast<double>(std::max<uint64_t>(capacity, 1));
  const double p = 1.0 / static_cast<double>(std::max<uint64_t>(one_in_rate, 2));
  const double ln2 = std::log(2.0);
  bits_ = std::max<uint64_t>(64, static_cast<uint64_t>(std::ceil(-n * std::log(p) / (ln2 * ln2))));
  hashes_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(static_cast<double>(bits_) / n * ln2)));
  words_.assign((bits_ + 63) / 64, 0);
}

void BloomFilter::Add(std::string_view key) {
  Hashes h = HashOf(key);
  for (uint32_t i = 0; i < hashes_; ++i) {
    uint64_t b = Bit(h.h1, h.h2, i);
    words_[b / 64] |= uint64_t{1} << (b % 64);
  }
}

bool BloomFilter::Test(std::string_view key) const {
  Hashes h = HashOf(key);
  for (uint32_t i = 0; i < hashes_; ++i) {
    uint64_t b = Bit(h.h1, h.h2, i);
    if ((words_[b / 64] & (uint64_t{1} << (b % 64))) == 0) return false;
  }
  return true;
}

bool BloomFilter::TestAndAdd(std::string_view key) {
  Hashes h = HashOf(key);
  bool present = true;
  for (uint32_t i = 0; i < hashes_; ++i) {
    uint64_t b = Bit(h.h1, h.h2, i);
    uint64_t mask = uint64_t{1} << (b % 64);
    if ((words_[b / 64] & mask) == 0) present = false;
    words_[b / 64] |= mask;
  }
  return present;
}

}  // namespace platform::bloom
