/*
 * The AES-128-GCM functions are checked against known answers, then with altered messages, then
 * with inputs of the wrong size. The vectors are kept as hex text and decoded by FromHex and Key
 * just before use. The failure tests also look at which error comes back, since callers can tell a
 * message that does not authenticate from a malformed call.
 */
#include "platform/crypto/aes_gcm.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace platform::crypto {
namespace {

std::string FromHex(std::string_view hex) {
  // Handles digits and lowercase letters only: an uppercase letter would give a wrong value rather
  // than an error.
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  // Each pair of digits makes one byte, so "fe" is 15 * 16 + 14 = 254. An odd last digit is
  // ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  return out;
}

std::array<uint8_t, kAes128KeySize> Key(std::string_view hex) {
  std::string raw = FromHex(hex);
  std::array<uint8_t, kAes128KeySize> key{};
  // The text must decode to no more than 16 bytes, as the copy is bounded by raw and not by the
  // array.
  std::copy(raw.begin(), raw.end(), key.begin());
  return key;
}

// One known answer, with each field but name in hex.
struct Vector {
  const char* name;
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* aad;
  const char* ciphertext;
  const char* tag;
};

// The AES-128 cases of the published GCM test vectors: empty input, one
// block, whole blocks, and a partial last block with associated data.
const Vector kVectors[] = {
    {"empty", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"one block", "00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
     "", "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"four blocks", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b391aafd255",
     "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac9"
     "73d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"partial block and aad", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac9"
     "73d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
};

TEST(Aes128Gcm, SealsAndOpensKnownAnswers) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    auto key = Key(v.key);
    auto sealed = SealAes128Gcm(key, FromHex(v.nonce), FromHex(v.plaintext), FromHex(v.aad));
    ASSERT_TRUE(sealed.has_value()) << sealed.error().Message();
    EXPECT_EQ(sealed->ciphertext, FromHex(v.ciphertext));
    EXPECT_EQ(sealed->tag, FromHex(v.tag));
    // Opens the published ciphertext and tag rather than the output of the seal above, so that a
    // mistake made the same way in both directions cannot cancel out.
    auto opened = OpenAes128Gcm(key, FromHex(v.nonce), FromHex(v.ciphertext), FromHex(v.tag), FromHex(v.aad));
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    EXPECT_EQ(*opened, FromHex(v.plaintext));
  }
}

// Any change to what was sealed, or the wrong key, fails authentication and
// yields no plaintext.
TEST(Aes128Gcm, AlteredMessagesDoNotOpen) {
  // This vector has associated data and a 60-byte ciphertext, so every input can be altered and
  // the last block is a partial one.
  const Vector& v = kVectors[3];
  const std::string nonce = FromHex(v.nonce), ciphertext = FromHex(v.ciphertext), tag = FromHex(v.tag),
                    aad = FromHex(v.aad);
  // Takes the string by value and changes its lowest bit at i, leaving the shared originals intact
  // for the other cases.
  auto flip = [](std::string s, size_t i) {
    s[i] ^= 1;
    return s;
  };
  struct Case {
    const char* name;
    std::array<uint8_t, kAes128KeySize> key;
    std::string nonce, ciphertext, tag, aad;
  };
  // Each case changes one input and keeps the rest valid. Index 59 is the last ciphertext byte and
  // index 15 the last tag byte, so the ends of both are covered.
  const Case cases[] = {
      {"wrong key", Key("feffe9928665731c6d6a8f9467308309"), nonce, ciphertext, tag, aad},
      {"altered nonce", Key(v.key), flip(nonce, 0), ciphertext, tag, aad},
      {"altered ciphertext", Key(v.key), nonce, flip(ciphertext, 59), tag, aad},
      {"truncated ciphertext", Key(v.key), nonce, ciphertext.substr(0, 59), tag, aad},
      {"altered tag", Key(v.key), nonce, ciphertext, flip(tag, 15), aad},
      {"altered aad", Key(v.key), nonce, ciphertext, tag, flip(aad, 3)},
      {"missing aad", Key(v.key), nonce, ciphertext, tag, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = OpenAes128Gcm(c.key, c.nonce, c.ciphertext, c.tag, c.aad);
    ASSERT_FALSE(opened.has_value());
    // The general decryption error would also leave opened empty, so the kind of error is checked
    // too.
    EXPECT_TRUE(core::Is(opened.error(), kErrGcmAuthentication)) << opened.error().Message();
  }
}

TEST(Aes128Gcm, WrongSizedNoncesAndTagsAreErrors) {
  const auto key = Key(kVectors[0].key);
  // A tag of the right length, so that the nonce cases can fail only on the nonce.
  const std::string tag(kGcmTagSize, '\0');
  struct Case {
    std::string nonce, tag;
    const char* message;
  };
  // GCM itself allows tags shorter than 16 bytes, but this interface does not, hence the 12-byte
  // case.
  const Case cases[] = {
      {std::string(11, '\0'), tag, "crypto: aes-128-gcm nonce must be 12 bytes"},
      {std::string(16, '\0'), tag, "crypto: aes-128-gcm nonce must be 12 bytes"},
      {std::string(12, '\0'), std::string(12, '\0'), "crypto: aes-128-gcm tag must be 16 bytes"},
      {std::string(12, '\0'), "", "crypto: aes-128-gcm tag must be 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto opened = OpenAes128Gcm(key, c.nonce, "", c.tag, "");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().Message(), c.message);
    // A wrong size is a caller's mistake and must not look like a message that failed to
    // authenticate.
    EXPECT_FALSE(core::Is(opened.error(), kErrGcmAuthentication));
  }
  auto sealed = SealAes128Gcm(key, std::string(8, '\0'), "x", "");
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error().Message(), "crypto: aes-128-gcm nonce must be 12 bytes");
}

}  // namespace
}  // namespace platform::crypto
