#include "platform/crypto/rsa.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/file.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace platform::crypto {
namespace {

std::string Fixture(std::string_view name) { return platform::testutil::FixtureText("platform/crypto", name); }

std::string FromHex(std::string_view hex) {
  std::string out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  return out;
}

RsaPublicKey PublicOf(std::string_view modulus_file) {
  std::string hex = Fixture(modulus_file);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return {FromHex(hex), std::string("\x01\x00\x01", 3)};
}

TEST(RsaTest, SignaturesVerifyOnlyForTheirKeyAndData) {
  const std::string pem = Fixture("rsa_key.pem");
  auto sig = SignRsaSha256(pem, "header.payload");
  ASSERT_TRUE(sig) << sig.error().Message();
  EXPECT_EQ(sig->size(), 256u);
  const RsaPublicKey key = PublicOf("rsa_key.modulus");
  EXPECT_FALSE(VerifyRsaSha256(key, "header.payload", *sig));

  std::string flipped = *sig;
  flipped[10] ^= 0x01;
  // A key given with a leading zero byte, as some encoders write it, is
  // the same key.
  RsaPublicKey padded = key;
  padded.modulus.insert(0, 1, '\0');
  EXPECT_FALSE(VerifyRsaSha256(padded, "header.payload", *sig));

  struct Case {
    const char* what;
    RsaPublicKey key;
    std::string data;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"other data", key, "header.payloaD", *sig, "crypto/rsa: verification error"},
      {"flipped bit", key, "header.payload", flipped, "crypto/rsa: verification error"},
      {"cut short", key, "header.payload", sig->substr(0, 100), "crypto/rsa: verification error"},
      {"empty signature", key, "header.payload", "", "crypto/rsa: verification error"},
      {"other key", PublicOf("rsa_other_key.modulus"), "header.payload", *sig, "crypto/rsa: verification error"},
      {"no modulus", {"", key.exponent}, "header.payload", *sig, "crypto/rsa: malformed public key"},
      {"no exponent", {key.modulus, std::string(1, '\0')}, "header.payload", *sig, "crypto/rsa: malformed public key"},
      {"weak key", {key.modulus.substr(0, 64), key.exponent}, "header.payload", *sig, "crypto/rsa: key too short"},
  };
  for (const Case& c : cases) {
    core::Status st = VerifyRsaSha256(c.key, c.data, c.signature);
    ASSERT_TRUE(st) << c.what;
    EXPECT_EQ(st.Message(), c.error) << c.what;
  }
}

TEST(RsaTest, MalformedPrivateKeysAreErrors) {
  for (std::string_view pem : {"", "not a key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}) {
    auto sig = SignRsaSha256(pem, "data");
    ASSERT_FALSE(sig) << pem;
    EXPECT_EQ(sig.error().Message(), "crypto/rsa: malformed private key");
  }
}

}  // namespace
}  // namespace platform::crypto
