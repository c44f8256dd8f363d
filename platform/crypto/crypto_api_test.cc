/*
 * These tests cover the loading of libcrypto: the same table comes back on each request, bad
 * libraries give the same error repeatedly, and nothing is loaded until a digest or cipher needs
 * it.
 */
#include "platform/crypto/crypto_api.h"

#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/digest.h"

namespace platform::crypto {
namespace {

TEST(LoadCrypto, ResolvesEveryFunctionOnceAndKeepsTheTable) {
  auto first = LoadCrypto();
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  const CryptoApi& api = **first;
  EXPECT_NE(api.digest, nullptr);
  EXPECT_NE(api.cipher_ctx_ctrl, nullptr);
  auto again = LoadCrypto(kCryptoLibrary);
  ASSERT_TRUE(again.has_value());
  // Equal pointers show that the default argument and the explicit name share one table.
  EXPECT_EQ(*again, *first);
}

TEST(LoadCrypto, MissingOrWrongLibrariesAreErrors) {
  struct Case {
    const char* library;
    const char* message;
  };
  const Case cases[] = {
      {"libcrypto-absent.so.9",
       "crypto: cannot load libcrypto-absent.so.9: libcrypto-absent.so.9: cannot open shared object file: No such "
       "file or directory"},
      // A real library that is not libcrypto.
      {"libm.so.6", "crypto: libm.so.6 has no function EVP_Digest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    // The second attempt shows that a failed load is reported again and not mistaken for a
    // finished one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto api = LoadCrypto(c.library);
      ASSERT_FALSE(api.has_value());
      EXPECT_EQ(api.error().Message(), c.message);
    }
  }
}

// Only the first digest or cipher loads libcrypto. Checked in a
// fresh process, since other tests of this program load it.
TEST(LoadCrypto, NothingIsLoadedBeforeTheFirstUse) {
  // The threadsafe style runs the test program afresh for the child, instead of only forking a
  // process that may already hold libcrypto.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool (*use)();
  };
  const Case cases[] = {
      {"digest", [] { return Sha256("x").has_value(); }},
      {"seal",
       [] {
         const uint8_t key[kAes128KeySize] = {};
         return SealAes128Gcm(key, std::string(kGcmNonceSize, '\0'), "x", "").has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the probes do
    // not load it themselves. Exit code 0 needs all three: absent before, a working call, present
    // after.
    EXPECT_EXIT(
        {
          bool loaded_early = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD) != nullptr;
          bool worked = c.use();
          bool loaded_after = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD) != nullptr;
          std::_Exit(!loaded_early && worked && loaded_after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace platform::crypto
