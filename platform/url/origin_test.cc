#include "platform/url/origin.h"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

URL Must(std::string_view text) {
  auto u = Parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : URL{};
}

// The four places that decide where a token, a secret or a followed link
// may go read the origin the same way: letter case aside, with the
// scheme's default port, and nothing else of the URL.
TEST(OriginTest, SchemeHostAndPortWithTheDefaultFilledIn) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://api.example.test/a", "https://api.example.test/b?x#y", true},
      {"https://api.example.test", "HTTPS://API.Example.Test:443/", true},
      {"http://api.example.test/", "http://api.example.test:80/", true},
      {"https://user:pw@api.example.test/", "https://api.example.test/", true},
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"https://api.example.test/", "http://api.example.test/", false},
      {"https://api.example.test/", "https://api.example.test:8443/", false},
      {"https://api.example.test/", "https://api.example.test.evil.test/", false},
      {"https://api.example.test:443/", "https://api.example.test:80/", false},
      {"http://127.0.0.1/", "http://localhost/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameOrigin(Must(c.a), Must(c.b)), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(SameOrigin(Must(c.b), Must(c.a)), c.same) << c.b << " ~ " << c.a;
  }
  EXPECT_EQ(Origin(Must("HTTPS://Auth.Example.Test/token")), "https://auth.example.test:443");
  EXPECT_EQ(Origin(Must("http://[::1]/")), "http://[::1]:80");
  EXPECT_EQ(Origin(Must("ftp://files.example.test/x")), "ftp://files.example.test");
}

// Every spelling of an address on this machine counts, since a connection
// to any of them reaches a service here; names are not looked up.
TEST(OriginTest, LoopbackByAddressInAnySpelling) {
  for (const char* host : {"127.0.0.1",
                           "127.0.0.2",
                           "127.255.255.254",
                           "127.1",
                           "0x7f.0.0.1",
                           "2130706433",
                           "0177.0.0.1",
                           "0.0.0.0",
                           "0",
                           "::1",
                           "[::1]",
                           "0:0:0:0:0:0:0:1",
                           "::",
                           "::ffff:127.0.0.1",
                           "[::ffff:127.0.0.1]",
                           "::ffff:7f00:1",
                           "::FFFF:127.9.9.9",
                           "::ffff:0.0.0.0",
                           "localhost",
                           "LOCALHOST",
                           "localhost.",
                           "app.localhost"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host :
       {"", "10.0.0.1", "128.0.0.1", "126.255.255.255", "192.0.2.1", "::2", "::ffff:10.0.0.1", "fe80::1",
        "127.0.0.1.evil.test", "localhost.evil.test", "notlocalhost", "example.test", "127.0.0.1:80", "127.0.0.1 "}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

// Content from elsewhere may name this machine through a name that
// resolves to it: that is looked up; a name that does not resolve reaches
// nothing.
TEST(OriginTest, ResolvedNamesOfThisMachine) {
  EXPECT_TRUE(ResolvesToLoopback("127.0.0.1"));
  EXPECT_TRUE(ResolvesToLoopback("[::ffff:127.0.0.1]"));
  EXPECT_TRUE(ResolvesToLoopback("localhost"));
  EXPECT_FALSE(ResolvesToLoopback("192.0.2.1"));
  EXPECT_FALSE(ResolvesToLoopback("no-such-host.invalid"));
  EXPECT_FALSE(ResolvesToLoopback(""));
}

}  // namespace
}  // namespace platform::url
