// A Bloom filter: a fixed-size probabilistic set of byte strings that may
// answer "seen" for a key never added (at most at the rate it was sized
// for) but never "unseen" for one that was.
//
// Sized from the number of keys expected and the false-positive rate, the
// way the common Go filter is sized, so its memory stays fixed however
// many keys pass through:
//
//   BloomFilter seen(5'000'000, 1000);   // below 1 in 1000 at 5M keys
//   if (seen.TestAndAdd(key)) ...       // true: possibly seen before
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::bloom {

class BloomFilter {
 public:
  // Room for capacity keys with a false-positive rate of 1 in
  // one_in_rate (both at least 1).
  BloomFilter(uint64_t capacity, uint64_t one_in_rate);

  void Add(std::string_view key);
  // Whether key may have been added.
  bool Test(std::string_view key) const;
  // Test, then Add; returns what Test answered.
  bool TestAndAdd(std::string_view key);

  uint64_t bits() const { return bits_; }
  uint32_t hashes() const { return hashes_; }

 private:
  uint64_t Bit(uint64_t h1, uint64_t h2, uint32_t i) const { return (h1 + i * h2) % bits_; }

  uint64_t bits_;
  uint32_t hashes_;
  std::vector<uint64_t> words_;
};

}  // namespace platform::bloom
