#include "platform/crypto/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::crypto {
namespace {

std::string ToHex(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// FIPS 180 examples, the million-byte one included so that more than one
// internal block and buffer refill is exercised.
TEST(Digest, KnownAnswers) {
  const std::string million(1000000, 'a');
  struct Case {
    std::string_view input;
    const char* sha1;
    const char* sha256;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes past a NUL count: the input is a view, not a C string.
      {std::string_view("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8",
       "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    auto sha1 = Sha1(c.input);
    ASSERT_TRUE(sha1.has_value()) << sha1.error().Message();
    EXPECT_EQ(ToHex(*sha1), c.sha1);
    auto sha256 = Sha256(c.input);
    ASSERT_TRUE(sha256.has_value()) << sha256.error().Message();
    EXPECT_EQ(ToHex(*sha256), c.sha256);
  }
}

}  // namespace
}  // namespace platform::crypto
