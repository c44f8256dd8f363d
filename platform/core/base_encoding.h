// Base32 and base64 text encodings of bytes, with Go's rules.
//
// Base64 comes in the four forms of Go's encoding/base64 (standard and URL
// alphabets, padded and raw); base32 takes any 32-byte alphabet and writes no
// padding, which is how short identifiers and hashes are spelled. Decoders
// ignore '\r' and '\n' like Go's, and report the first bad byte as
// "illegal base64 data at input byte N". Bytes travel in std::string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::core {

// A decoding error at a byte offset of the input.
class CorruptInputError final : public ErrorBase {
 public:
  CorruptInputError(std::string_view encoding, size_t offset) : encoding_(encoding), offset_(offset) {}
  std::string Message() const override;
  size_t offset() const { return offset_; }

 private:
  std::string encoding_;
  size_t offset_;
};

class Base32Encoding {
 public:
  // alphabet must hold 32 distinct bytes, none of them '\r' or '\n'.
  static Result<Base32Encoding> Make(std::string_view alphabet);

  std::string Encode(std::string_view src) const;
  Result<std::string> Decode(std::string_view src) const;
  static size_t EncodedLen(size_t n) { return (n * 8 + 4) / 5; }

 private:
  Base32Encoding() = default;
  std::array<char, 32> encode_{};
  std::array<uint8_t, 256> decode_{};
};

class Base64Encoding {
 public:
  static const Base64Encoding& Std();     // A-Z a-z 0-9 + /, '=' padding
  static const Base64Encoding& URL();     // A-Z a-z 0-9 - _, '=' padding
  static const Base64Encoding& RawStd();  // standard alphabet, no padding
  static const Base64Encoding& RawURL();  // URL alphabet, no padding

  std::string Encode(std::string_view src) const;
  Result<std::string> Decode(std::string_view src) const;
  size_t EncodedLen(size_t n) const { return padded_ ? (n + 2) / 3 * 4 : (n * 8 + 5) / 6; }

 private:
  Base64Encoding(std::string_view alphabet, bool padded);
  std::array<char, 64> encode_{};
  std::array<uint8_t, 256> decode_{};
  bool padded_;
};

}  // namespace platform::core
