/*
 * Builds a password by drawing letters, then digits, then symbols, one character at a time, and
 * inserting each at a random place in the string so far. GeneratePassword first settles the
 * character sets and checks the counts, before a single random number is drawn. The choice of a
 * character and the choice of its place both go through Drawer::Int, which asks the caller's
 * random source or, without one, CryptoRandom.
 */
#include "tessold/pkg/secrets/password.h"

#include <cstring>

#include "platform/crypto/random.h"

namespace tessold::secrets {

core::Result<uint64_t> CryptoRandom(uint64_t n) {
  if (n == 0) return core::Fail("random integer of an empty range");
  // Rejection sampling keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  for (;;) {
    auto bytes = platform::crypto::RandomBytes(sizeof(uint64_t));
    if (!bytes) return core::Fail(bytes.error());
    uint64_t v = 0;
    std::memcpy(&v, bytes->data(), sizeof v);
    // For n = 10, UINT64_MAX % 10 is 5, so limit ends in 610 and is a multiple of 10. The top
    // values from there to UINT64_MAX are drawn again, as they would favour the low remainders.
    if (v < limit) return v % n;
  }
}

namespace {

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";

class Drawer {
 public:
  explicit Drawer(const PasswordOptions& o) : random_(o.random ? o.random : CryptoRandom) {}

  core::Result<uint64_t> Int(uint64_t n) {
    auto v = random_(n);
    if (!v) return core::Fail(core::WithCause("failed to generate random integer: " + v.error().Message(), v.error()));
    return *v;
  }

  // Adds count characters of set at random positions of out.
  core::Status Add(std::string& out, std::string_view set, int64_t count, bool allow_repeat) {
    // The counter moves only after an insertion, so a rejected repeat costs another draw and not a
    // character.
    for (int64_t i = 0; i < count;) {
      auto pick = Int(set.size());
      if (!pick) return pick.error();
      char c = set[*pick];
      // The search covers all of out, so characters placed by earlier Add calls count as repeats
      // too.
      if (!allow_repeat && out.find(c) != std::string::npos) continue;
      // A string of 3 characters has 4 places, 0 to 3, the last being the end; hence the + 1.
      auto at = Int(out.size() + 1);
      if (!at) return at.error();
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*at), c);
      i++;
    }
    return {};
  }

 private:
  std::function<core::Result<uint64_t>(uint64_t)> random_;
};

}  // namespace

core::Result<std::string> GeneratePassword(const PasswordRequest& r, const PasswordOptions& o) {
  std::string letters(o.lower_letters.empty() ? kLower : std::string_view(o.lower_letters));
  if (!r.no_upper) letters += o.upper_letters.empty() ? kUpper : std::string_view(o.upper_letters);
  std::string_view digits = o.digits.empty() ? kDigits : std::string_view(o.digits);
  std::string_view symbols = o.symbols.empty() ? kDefaultSymbols : std::string_view(o.symbols);

  if (r.length < 0 || r.digits < 0 || r.symbols < 0 || r.digits + r.symbols > r.length) {
    return core::Fail("number of digits and symbols must be less than total length");
  }
  // A recipe is outside input: a huge length must not exhaust memory.
  if (r.length > kMaxPasswordLength) {
    return core::Fail("password length " + std::to_string(r.length) + " is more than " +
                      std::to_string(kMaxPasswordLength));
  }
  // The check above keeps this from going negative. A length of 64 with 10 digits and 10 symbols
  // leaves 44 letters, which fit the 52 default ones but not the 26 left by no_upper.
  int64_t num_letters = r.length - r.digits - r.symbols;
  if (!r.allow_repeat) {
    if (num_letters > static_cast<int64_t>(letters.size())) {
      return core::Fail("number of letters exceeds available letters and repeats are not allowed");
    }
    if (r.digits > static_cast<int64_t>(digits.size())) {
      return core::Fail("number of digits exceeds available digits and repeats are not allowed");
    }
    if (r.symbols > static_cast<int64_t>(symbols.size())) {
      return core::Fail("number of symbols exceeds available symbols and repeats are not allowed");
    }
  }
  Drawer draw(o);
  std::string out;
  out.reserve(static_cast<size_t>(r.length));
  if (auto err = draw.Add(out, letters, num_letters, r.allow_repeat)) return core::Fail(err);
  if (auto err = draw.Add(out, digits, r.digits, r.allow_repeat)) return core::Fail(err);
  if (auto err = draw.Add(out, symbols, r.symbols, r.allow_repeat)) return core::Fail(err);
  return out;
}

}  // namespace tessold::secrets
