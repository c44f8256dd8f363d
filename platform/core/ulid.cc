/*
 * Converts 128-bit identifiers to and from base32 text and generates ordered new ones. String and
 * Parse both pass the bytes through one big-endian 128-bit integer, which is why text, bytes and
 * number sort alike. Next joins a clock reading with random bytes and, under the mutex, remembers
 * both for the following call.
 */
#include "platform/core/ulid.h"

#include <chrono>
#include <cstring>

#include "platform/core/entropy.h"
#include "platform/core/quote.h"

namespace platform::core {

namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Inverts kCrockford: a character outside the alphabet maps to -1, and a lower-case letter shares
// the value of its capital. I, L, O and U are not in the alphabet, so they are rejected.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 32; ++i) {
    table[static_cast<uint8_t>(kCrockford[i])] = static_cast<int8_t>(i);
    char c = kCrockford[i];
    if (c >= 'A' && c <= 'Z') table[static_cast<uint8_t>(c - 'A' + 'a')] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

uint64_t SystemMillis() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string Ulid::String() const {
  // 130 bits of text for 128 of data: the first character carries the top
  // 3 bits, so it is at most '7'.
  std::string out(kTextSize, '0');
  unsigned __int128 v = 0;
  for (uint8_t b : bytes_) v = v << 8 | b;
  for (int i = kTextSize - 1; i >= 0; --i) {
    out[i] = kCrockford[static_cast<unsigned>(v & 31)];
    v >>= 5;
  }
  return out;
}

Result<Ulid> Ulid::Parse(std::string_view text) {
  if (text.size() != kTextSize) {
    return Fail("invalid ulid " + Quote(text) + ": length " + std::to_string(text.size()) + ", want 26");
  }
  unsigned __int128 v = 0;
  for (size_t i = 0; i < kTextSize; ++i) {
    int8_t d = kDecode[static_cast<uint8_t>(text[i])];
    if (d < 0) {
      return Fail("invalid ulid " + Quote(text) + ": bad character at offset " + std::to_string(i));
    }
    // 26 characters hold 130 bits; a first digit above 7 would lose its top bits in the shifts
    // below.
    if (i == 0 && d > 7) return Fail("invalid ulid " + Quote(text) + ": value overflows 128 bits");
    v = v << 5 | static_cast<unsigned>(d);
  }
  Ulid id;
  for (int i = 15; i >= 0; --i) {
    id.bytes_[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return id;
}

uint64_t Ulid::Time() const {
  uint64_t t = 0;
  for (int i = 0; i < 6; ++i) t = t << 8 | bytes_[i];
  return t;
}

UlidGenerator::UlidGenerator() : UlidGenerator(SystemMillis, SystemEntropy) {}

UlidGenerator::UlidGenerator(Clock clock, Entropy entropy) : clock_(std::move(clock)), entropy_(std::move(entropy)) {}

Result<Ulid> UlidGenerator::Next() {
  std::lock_guard lock(mu_);
  uint64_t now = clock_();
  if (now > Ulid::kMaxTime) {
    return Fail("ulid time " + std::to_string(now) + " ms is beyond the 48-bit range");
  }
  std::array<uint8_t, 10> random;
  if (have_last_ && now <= last_time_) {
    // Same millisecond, or the clock stepped back: stay ordered after the
    // previous identifier.
    now = last_time_;
    random = last_random_;
    // Adds one to an 80-bit big-endian number. A byte that wraps to 0 carries to its left: 01 FF
    // becomes 02 00.
    int i = 9;
    for (; i >= 0; --i) {
      if (++random[i] != 0) break;
    }
    // Returns before the state is stored, so calls keep failing until the clock passes last_time_.
    if (i < 0) {
      return Fail("ulid random part overflowed within millisecond " + std::to_string(now));
    }
  } else {
    if (Error err = entropy_(random)) return Fail(Wrap(err, "ulid entropy"));
  }
  have_last_ = true;
  last_time_ = now;
  last_random_ = random;

  std::array<uint8_t, 16> bytes;
  // Shifts of 40 down to 0 write the 48-bit time with its highest byte first.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(now >> (40 - 8 * i));
  std::memcpy(bytes.data() + 6, random.data(), random.size());
  return Ulid(bytes);
}

}  // namespace platform::core
