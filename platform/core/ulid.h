// Universally unique, lexicographically sortable identifiers.
//
// A ULID is 128 bits: a 48-bit count of milliseconds since the Unix epoch,
// then 80 random bits, written as 26 Crockford base32 characters so that
// text order is time order. UlidGenerator makes them strictly increasing:
// within one millisecond (or if the clock steps back) it increments the
// random part of the previous one instead of drawing new bits.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::core {

class Ulid {
 public:
  static constexpr size_t kTextSize = 26;
  static constexpr uint64_t kMaxTime = (uint64_t{1} << 48) - 1;

  Ulid() = default;  // all zero
  explicit Ulid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Reads 26 Crockford base32 characters, in either case.
  static Result<Ulid> Parse(std::string_view text);

  std::string String() const;
  // Milliseconds since the Unix epoch.
  uint64_t Time() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  friend auto operator<=>(const Ulid&, const Ulid&) = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

class UlidGenerator {
 public:
  // Milliseconds since the Unix epoch.
  using Clock = std::function<uint64_t()>;
  // Fills the span with random bytes.
  using Entropy = std::function<Error(std::span<uint8_t>)>;

  // The system clock and the kernel's random source.
  UlidGenerator();
  UlidGenerator(Clock clock, Entropy entropy);

  // Safe to call from several threads. Fails if the clock is past the 48-bit
  // range, the entropy source fails, or the random part would overflow
  // within one millisecond.
  Result<Ulid> Next();

 private:
  Clock clock_;
  Entropy entropy_;
  std::mutex mu_;
  bool have_last_ = false;
  uint64_t last_time_ = 0;
  std::array<uint8_t, 10> last_random_{};
};

}  // namespace platform::core
