/*
 * Turns bytes into base32 or base64 text and back through two tables per encoding: one from a
 * 5-bit or 6-bit value to its symbol, the other from a byte to that value or to an invalid mark.
 * Encoders size the result first and write it in place, while decoders append whole bytes and fail
 * with a CorruptInputError that carries an input offset. The tables do not change once an encoding
 * is built, so the shared base64 instances need no lock.
 */
#include "platform/core/base_encoding.h"

namespace platform::core {

namespace {

// Lies outside both value ranges (0 to 31 and 0 to 63) and has the top two bits set, which is what
// the base64 fast path tests for.
constexpr uint8_t kInvalid = 0xff;

bool IsNewline(char c) { return c == '\n' || c == '\r'; }

Error Corrupt(std::string_view encoding, size_t offset) { return MakeError<CorruptInputError>(encoding, offset); }

}  // namespace

std::string CorruptInputError::Message() const {
  return "illegal " + encoding_ + " data at input byte " + std::to_string(offset_);
}

// ---- base32 ----

Result<Base32Encoding> Base32Encoding::Make(std::string_view alphabet) {
  if (alphabet.size() != 32) {
    return Fail("base32 alphabet must be 32 bytes long, not " + std::to_string(alphabet.size()));
  }
  Base32Encoding enc;
  // Must come before the loop, which reads the table to find repeats: a slot that no longer holds
  // kInvalid belongs to an earlier symbol. Newlines are refused because Decode skips them before
  // it looks at the table, so such a symbol would be lost.
  enc.decode_.fill(kInvalid);
  for (size_t i = 0; i < 32; ++i) {
    auto c = static_cast<uint8_t>(alphabet[i]);
    if (IsNewline(alphabet[i])) return Fail("base32 alphabet must not contain a newline");
    if (enc.decode_[c] != kInvalid) return Fail("base32 alphabet repeats a byte");
    enc.encode_[i] = alphabet[i];
    enc.decode_[c] = static_cast<uint8_t>(i);
  }
  return enc;
}

std::string Base32Encoding::Encode(std::string_view src) const {
  std::string out(EncodedLen(src.size()), '\0');
  char* dst = out.data();
  const auto* p = reinterpret_cast<const uint8_t*>(src.data());
  size_t n = src.size();
  while (n >= 5) {
    uint64_t v = uint64_t{p[0]} << 32 | uint64_t{p[1]} << 24 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 8 | p[4];
    // The 40-bit group is consumed from its low end, so the symbols are written last to first.
    for (int i = 7; i >= 0; --i) {
      dst[i] = encode_[v & 31];
      v >>= 5;
    }
    p += 5;
    n -= 5;
    dst += 8;
  }
  if (n > 0) {
    // The last group, left-aligned in 40 bits; only the needed symbols.
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (32 - 8 * i);
    // Rounds up so that no bit is lost: the single byte 0xff needs 2 symbols, with values 31 and
    // 28, the second ending in two zero bits.
    size_t symbols = (n * 8 + 4) / 5;
    for (size_t i = 0; i < symbols; ++i) dst[i] = encode_[(v >> (35 - 5 * i)) & 31];
  }
  return out;
}

Result<std::string> Base32Encoding::Decode(std::string_view src) const {
  std::string out;
  out.reserve(src.size() * 5 / 8);
  uint64_t acc = 0;
  size_t symbols = 0;  // in the current group of 8
  size_t last = 0;     // offset of the last symbol read
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (IsNewline(c)) continue;
    uint8_t v = decode_[static_cast<uint8_t>(c)];
    if (v == kInvalid) return Fail(Corrupt("base32", i));
    acc = acc << 5 | v;
    last = i;
    if (++symbols == 8) {
      for (int shift = 32; shift >= 0; shift -= 8) out.push_back(static_cast<char>(acc >> shift));
      acc = 0;
      symbols = 0;
    }
  }
  if (symbols > 0) {
    // 1, 3 and 6 symbols carry no whole byte that an encoder could have
    // written: such text was truncated or mangled.
    if (symbols == 1 || symbols == 3 || symbols == 6) return Fail(Corrupt("base32", last));
    size_t bytes = symbols * 5 / 8;
    // Left-aligns the group in 40 bits, as Encode does. Two symbols hold 10 bits, so bytes is 1
    // and the shift is 30, which puts that byte at bits 32 to 39.
    acc <<= 5 * (8 - symbols);
    for (size_t b = 0; b < bytes; ++b) out.push_back(static_cast<char>(acc >> (32 - 8 * b)));
  }
  return out;
}

// ---- base64 ----

Base64Encoding::Base64Encoding(std::string_view alphabet, bool padded) : padded_(padded) {
  decode_.fill(kInvalid);
  for (size_t i = 0; i < 64; ++i) {
    encode_[i] = alphabet[i];
    decode_[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  }
}

namespace {
constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}  // namespace

// Each of these four builds its instance on first use, which the language guards against
// concurrent callers, and returns the same object from then on.
const Base64Encoding& Base64Encoding::Std() {
  static const Base64Encoding enc(kStdAlphabet, true);
  return enc;
}
const Base64Encoding& Base64Encoding::URL() {
  static const Base64Encoding enc(kURLAlphabet, true);
  return enc;
}
const Base64Encoding& Base64Encoding::RawStd() {
  static const Base64Encoding enc(kStdAlphabet, false);
  return enc;
}
const Base64Encoding& Base64Encoding::RawURL() {
  static const Base64Encoding enc(kURLAlphabet, false);
  return enc;
}

std::string Base64Encoding::Encode(std::string_view src) const {
  std::string out(EncodedLen(src.size()), '\0');
  char* dst = out.data();
  const auto* p = reinterpret_cast<const uint8_t*>(src.data());
  size_t n = src.size();
  while (n >= 3) {
    uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    dst[0] = encode_[v >> 18 & 63];
    dst[1] = encode_[v >> 12 & 63];
    dst[2] = encode_[v >> 6 & 63];
    dst[3] = encode_[v & 63];
    p += 3;
    n -= 3;
    dst += 4;
  }
  if (n > 0) {
    // One or two bytes remain, and the absent ones count as zero bits. "f" (0x66) gives values 25
    // and 32, so "Zg", followed by "==" only in the padded forms.
    uint32_t v = uint32_t{p[0]} << 16;
    if (n == 2) v |= uint32_t{p[1]} << 8;
    dst[0] = encode_[v >> 18 & 63];
    dst[1] = encode_[v >> 12 & 63];
    if (n == 2) {
      dst[2] = encode_[v >> 6 & 63];
      if (padded_) dst[3] = '=';
    } else if (padded_) {
      dst[2] = '=';
      dst[3] = '=';
    }
  }
  return out;
}

// Follows Go's decoder quantum by quantum, so that the offsets it reports
// for bad padding and trailing garbage are the same.
Result<std::string> Base64Encoding::Decode(std::string_view src) const {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  const size_t len = src.size();
  size_t si = 0;
  // Each turn runs the fast path as far as it goes, then reads one quantum symbol by symbol. A
  // full quantum leads back here, so wrapped text is slow only around its newlines.
  for (;;) {
    // Fast path: four symbols with no newline or padding among them.
    while (len - si >= 4) {
      uint8_t a = decode_[static_cast<uint8_t>(src[si])];
      uint8_t b = decode_[static_cast<uint8_t>(src[si + 1])];
      uint8_t c = decode_[static_cast<uint8_t>(src[si + 2])];
      uint8_t d = decode_[static_cast<uint8_t>(src[si + 3])];
      if ((a | b | c | d) & 0xc0) break;  // valid symbols are below 64
      uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
      out.push_back(static_cast<char>(v >> 16));
      out.push_back(static_cast<char>(v >> 8));
      out.push_back(static_cast<char>(v));
      si += 4;
    }
    if (si == len) return out;

    uint8_t dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    Error trailing;
    for (size_t j = 0; j < 4; ++j) {
      if (si == len) {
        if (j == 0) return out;
        // A lone symbol has 6 bits, less than a byte, and padded text may not stop inside a
        // quantum. Padded "Zg" gets here with si and j both 2 and reports offset 0.
        if (j == 1 || padded_) return Fail(Corrupt("base64", si - j));
        dlen = j;
        break;
      }
      char in = src[si++];
      uint8_t v = decode_[static_cast<uint8_t>(in)];
      if (v != kInvalid) {
        dbuf[j] = v;
        continue;
      }
      if (IsNewline(in)) {
        // Cancels the loop's increment so that a newline takes no place in the quantum. At j == 0
        // the unsigned value wraps round and the increment brings it back to 0.
        --j;
        continue;
      }
      if (!padded_ || in != '=') return Fail(Corrupt("base64", si - 1));
      // Padding: only after two or three symbols, and "==" after two.
      if (j < 2) return Fail(Corrupt("base64", si - 1));
      if (j == 2) {
        while (si < len && IsNewline(src[si])) ++si;
        if (si == len) return Fail(Corrupt("base64", len));
        // The offset is that of the byte before the mismatch: "Zg=x" reports 2, the first '='.
        if (src[si] != '=') return Fail(Corrupt("base64", si - 1));
        ++si;
      }
      while (si < len && IsNewline(src[si])) ++si;
      // Kept until the quantum is decoded, then returned in place of the output. Padding ends the
      // text, so "Zg==Zg==" fails at offset 4.
      if (si < len) trailing = Corrupt("base64", si);
      dlen = j;
      break;
    }
    uint32_t v = uint32_t{dbuf[0]} << 18 | uint32_t{dbuf[1]} << 12 | uint32_t{dbuf[2]} << 6 | dbuf[3];
    out.push_back(static_cast<char>(v >> 16));
    if (dlen >= 3) out.push_back(static_cast<char>(v >> 8));
    if (dlen == 4) out.push_back(static_cast<char>(v));
    if (trailing) return Fail(trailing);
    if (dlen < 4) return out;
  }
}

}  // namespace platform::core
