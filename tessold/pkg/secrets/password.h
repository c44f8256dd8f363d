// Random passwords of a given length with exact counts of digits and
// symbols, letters for the rest, each character drawn from its set and put
// at a random position; without repeats unless asked for. The Secret
// generator fills password keys with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/result.h"

namespace tessold::secrets {

namespace core = platform::core;

struct PasswordOptions {
  // Absent (empty) sets take the defaults: a-z, A-Z, 0-9 and the 30 symbols.
  std::string lower_letters;
  std::string upper_letters;
  std::string digits;
  std::string symbols;
  // A uniform integer in [0, n); absent: the system's cryptographic source.
  std::function<core::Result<uint64_t>(uint64_t n)> random;
};

inline constexpr std::string_view kDefaultSymbols = "~!@#$%^&*()_+`-={}|[]\\:\"<>?,./";

inline constexpr int64_t kMaxPasswordLength = 65536;

struct PasswordRequest {
  int64_t length = 0;
  int64_t digits = 0;
  int64_t symbols = 0;
  bool no_upper = false;
  bool allow_repeat = false;
};

// Fails before drawing when the counts cannot be met: "number of digits and
// symbols must be less than total length", and without repeats "number of
// letters exceeds available letters and repeats are not allowed" (likewise
// for digits and symbols); a failing random source gives "failed to
// generate random integer: %w".
core::Result<std::string> GeneratePassword(const PasswordRequest& request, const PasswordOptions& options = {});

// A uniform integer in [0, n) from the cryptographic random source.
core::Result<uint64_t> CryptoRandom(uint64_t n);

}  // namespace tessold::secrets
