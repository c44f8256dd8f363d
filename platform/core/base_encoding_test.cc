/*
 * Checks the encoders and decoders against a fixture of recorded cases, by round trips over
 * pseudo-random bytes, and on inputs that must be refused. Base32 is tested with one fixed
 * alphabet, shared through B32, and base64 in its four forms. Expected errors are compared by
 * message, so the wording and the offsets are part of what is tested.
 */
#include "platform/core/base_encoding.h"
#include "platform/testutil/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace platform::core {
namespace {

// Takes two digits at a time and ignores an odd one at the end; std::stoi throws if a pair does
// not start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Digits and lower-case letters without i, l, o and u, which makes 32.
constexpr std::string_view kAlphabet32 = "0123456789abcdefghjkmnpqrstvwxyz";

const Base32Encoding& B32() {
  static const Base32Encoding enc = *Base32Encoding::Make(kAlphabet32);
  return enc;
}

// Cases produced by Go's encoding/base32 and encoding/base64 (see
// testdata/base_encoding_gen).
TEST(BaseEncoding, MatchesGoCases) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/core/testdata/base_encoding_cases.tsv");
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    // std::getline yields no part after a final tab, so an empty last column leaves only three
    // fields.
    if (f.size() == 3) f.push_back("");  // empty expected output
    ASSERT_EQ(f.size(), 4u) << line;
    const std::string input = Unhex(f[1]);
    const std::string& op = f[0];
    const std::string kind = op.substr(op.find('-') + 1);
    // Any other suffix leaves b64 null, which selects base32 below.
    const Base64Encoding* b64 = kind == "std"      ? &Base64Encoding::Std()
                                : kind == "url"    ? &Base64Encoding::URL()
                                : kind == "rawstd" ? &Base64Encoding::RawStd()
                                : kind == "rawurl" ? &Base64Encoding::RawURL()
                                                   : nullptr;
    if (op.starts_with("encode")) {
      std::string got = b64 ? b64->Encode(input) : B32().Encode(input);
      EXPECT_EQ(got, Unhex(f[3])) << line;
      EXPECT_EQ(got.size(), b64 ? b64->EncodedLen(input.size()) : Base32Encoding::EncodedLen(input.size()));
    } else {
      Result<std::string> got = b64 ? b64->Decode(input) : B32().Decode(input);
      if (f[2] == "ok") {
        ASSERT_TRUE(got) << line << ": " << got.error().Message();
        EXPECT_EQ(*got, Unhex(f[3])) << line;
      } else {
        ASSERT_FALSE(got) << line;
        // For failures the last column is the plain message, not hex.
        EXPECT_EQ(got.error().Message(), f[3]) << line;
      }
    }
    ++cases;
  }
  // Keeps a truncated fixture from passing with few or no cases.
  EXPECT_GT(cases, 200);
}

TEST(BaseEncoding, RoundTripsEveryLengthAndByte) {
  std::mt19937 rng(7);
  const Base64Encoding* all[] = {&Base64Encoding::Std(), &Base64Encoding::URL(), &Base64Encoding::RawStd(),
                                 &Base64Encoding::RawURL()};
  // Lengths 0 to 69 cover each possible remainder of the 3-byte and 5-byte groups, and the fixed
  // seed makes a failure repeatable.
  for (size_t n = 0; n < 70; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (const Base64Encoding* enc : all) {
      auto back = enc->Decode(enc->Encode(bytes));
      ASSERT_TRUE(back) << n;
      EXPECT_EQ(*back, bytes);
    }
    auto back = B32().Decode(B32().Encode(bytes));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, bytes);
  }
}

TEST(BaseEncoding, Base32RejectsTruncatedGroupsAndBadAlphabets) {
  // Go decodes these to nothing; they cannot come from an encoder.
  for (std::string_view text : {"c", "csq", "csqpyr", "csqpyrk1e"}) {
    auto got = B32().Decode(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Message(), "illegal base32 data at input byte " + std::to_string(text.size() - 1));
  }
  // Newlines are skipped, and offsets count them as input bytes.
  EXPECT_EQ(B32().Decode("cs\nqpu").error().Message(), "illegal base32 data at input byte 5");

  EXPECT_EQ(Base32Encoding::Make("abc").error().Message(), "base32 alphabet must be 32 bytes long, not 3");
  EXPECT_FALSE(Base32Encoding::Make("0123456789abcdefghjkmnpqrstvwxy0"));
  // 31 symbols and a newline, so the length check passes and the newline check has to refuse it.
  EXPECT_FALSE(Base32Encoding::Make("0123456789abcdefghjkmnpqrstvwxy\n"));
  Error err = Base64Encoding::Std().Decode("Zm9v!").error();
  auto* corrupt = As<CorruptInputError>(err);
  ASSERT_NE(corrupt, nullptr);
  EXPECT_EQ(corrupt->offset(), 4u);
}

}  // namespace
}  // namespace platform::core
