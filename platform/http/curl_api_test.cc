#include "platform/http/curl_api.h"

#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/request.h"
#include "platform/http/transport.h"

namespace platform::http {
namespace {

TEST(LoadCurl, ResolvesEveryFunctionOnceAndKeepsTheTable) {
  auto first = LoadCurl();
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  const CurlApi& api = **first;
  EXPECT_NE(api.easy_setopt, nullptr);
  EXPECT_NE(api.multi_poll, nullptr);
  EXPECT_NE(api.slist_free_all, nullptr);
  auto again = LoadCurl(kCurlLibrary);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
}

TEST(LoadCurl, MissingOrWrongLibrariesAreErrors) {
  struct Case {
    const char* library;
    const char* message;
  };
  const Case cases[] = {
      {"libcurl-absent.so.9",
       "http: cannot load libcurl-absent.so.9: libcurl-absent.so.9: cannot open shared object file: No such file or "
       "directory"},
      // A real library that is not libcurl.
      {"libm.so.6", "http: libm.so.6 has no function curl_global_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto api = LoadCurl(c.library);
      ASSERT_FALSE(api.has_value());
      EXPECT_EQ(api.error().Message(), c.message);
    }
  }
}

TEST(CurlTransportLoading, AMissingLibraryFailsEachRequestWithoutCrashing) {
  CurlOptions o;
  o.proxy = nullptr;
  o.library = "libcurl-absent.so.9";
  CurlTransport t(o);
  auto req = NewRequest({}, "GET", "http://127.0.0.1:1/");
  ASSERT_TRUE(req.has_value());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto resp = t.RoundTrip(*req);
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().Message().rfind("http: cannot load libcurl-absent.so.9: ", 0), 0) << resp.error().Message();
  }
}

// Building transports, the process-wide one included, must not load
// libcurl: only a request does. Checked in a fresh process, since other
// tests of this program load it.
TEST(CurlTransportLoading, NothingIsLoadedBeforeTheFirstRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CurlTransport t;
        DefaultTransport();
        bool loaded_early = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        auto req = NewRequest({}, "GET", "http://127.0.0.1:1/");
        (void)t.RoundTrip(*req);
        bool loaded_after = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        std::_Exit(!loaded_early && loaded_after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::http
