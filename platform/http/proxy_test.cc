/*
 * Checks proxy selection, environment reading and host/port splitting through the functions
 * proxy.h declares. The selection tests build a ProxyFunc from a literal ProxyConfig, so they need
 * no process environment, and Choose flattens each outcome to one string that a table row can
 * hold. The environment test sets variables for a scope and reads them with
 * ProxyConfig::FromEnvironment; ProxyFromEnvironment would keep the values of its first call and
 * could not serve two blocks.
 */
#include "platform/http/proxy.h"

#include <deque>

#include <gtest/gtest.h>

#include "platform/testutil/env.h"

namespace platform::http {
namespace {

// The proxy chosen for url, "" for none, or "error: ..." text.
std::string Choose(const ProxyFunc& f, std::string_view url_text) {
  auto u = url::Parse(url_text);
  // No row expects this text, so a mistyped URL in a table shows up as a mismatch.
  if (!u) return "bad test url";
  auto p = f(*u);
  if (!p) return "error: " + p.error().Message();
  // The result says whether choosing failed; the optional inside it says whether there is a proxy
  // at all.
  return *p ? (*p)->String() : "";
}

TEST(ProxyFunc, ChoosesBySchemeAndNoProxyEntries) {
  // The list also holds blanks around entries, an empty entry and a port without a host. The rows
  // that still expect a proxy show that none of these matches every request.
  ProxyFunc f = MakeProxyFunc(ProxyConfig{
      .http_proxy = "proxy.corp:3128",
      .https_proxy = "https://secure.corp:8443",
      .no_proxy = "example.com, .internal.test,10.0.0.0/8 ,192.168.1.5,172.16.0.1:8080,"
                  "[2001:db8::1]:443,foo.org:8443,*.wild.test,,:99",
  });
  struct Case {
    std::string_view url;
    std::string_view want;
  };
  const Case cases[] = {
      {"http://api.service.test/x", "http://proxy.corp:3128"},
      {"https://api.service.test/x", "https://secure.corp:8443"},
      {"http://example.com/", ""},
      {"http://EXAMPLE.com/", ""},
      {"http://deep.sub.example.com:81/", ""},
      {"http://notexample.com/", "http://proxy.corp:3128"},
      {"http://internal.test/", "http://proxy.corp:3128"},
      {"http://a.internal.test/", ""},
      {"http://10.200.3.4/", ""},
      {"http://11.0.0.1/", "http://proxy.corp:3128"},
      {"http://192.168.1.5:9999/", ""},
      {"http://172.16.0.1:8080/", ""},
      {"http://172.16.0.1/", "http://proxy.corp:3128"},
      {"https://[2001:db8::1]/", ""},
      {"http://[2001:db8::1]/", "http://proxy.corp:3128"},
      {"https://foo.org:8443/", ""},
      {"https://foo.org/", "https://secure.corp:8443"},
      {"http://x.wild.test/", ""},
      {"http://wild.test/", "http://proxy.corp:3128"},
      // Loopback is never proxied.
      {"http://localhost:8080/", ""},
      {"http://127.0.0.5/", ""},
      {"http://[::1]:80/", ""},
      // Only http and https are proxied.
      {"ftp://files.test/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose(f, c.url), c.want) << c.url;
}

TEST(ProxyFunc, SpecialConfigurations) {
  struct Case {
    std::string name;
    ProxyConfig cfg;
    std::string_view url;
    std::string_view want;
  };
  // Fields left out of an initializer keep their defaults: empty strings, and false for cgi. The
  // star is the second entry, so it must count wherever it stands in the list.
  const Case cases[] = {
      {"star disables all", {.http_proxy = "p:1", .no_proxy = "a.test,*"}, "http://b.test/", ""},
      {"no value, no proxy", {.https_proxy = "p:1"}, "http://b.test/", ""},
      {"https only for https", {.http_proxy = "p:1"}, "https://b.test/", ""},
      {"socks5 kept", {.https_proxy = "socks5://s.test:1080"}, "https://b.test/", "socks5://s.test:1080"},
      {"credentials kept", {.http_proxy = "http://u:p@p.test:8"}, "http://b.test/", "http://u:p@p.test:8"},
      {"unparsable ignored", {.http_proxy = "http://%zz"}, "http://b.test/", ""},
      {"cgi refuses http",
       {.http_proxy = "p:1", .cgi = true},
       "http://b.test/",
       "error: refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy"},
      {"cgi allows https", {.https_proxy = "p:1", .cgi = true}, "https://b.test/", "http://p:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose(MakeProxyFunc(c.cfg), c.url), c.want) << c.name;
}

// The proxy variables cleared, then vars set, for the life of the scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
      vars_.emplace_back(name, nullptr);
    }
    for (const auto& [name, value] : vars) vars_.emplace_back(name, value);
  }
  // A variable named in vars has two entries here, the clearing one and the one with its test
  // value. The explicit pops undo the later one first; the standard does not fix the order in
  // which a deque destroys its elements, and the wrong order would leave the variable cleared.
  ~ScopedEnv() {
    while (!vars_.empty()) vars_.pop_back();
  }

 private:
  // Undone in reverse order, so each variable gets back what it had.
  std::deque<platform::testutil::ScopedEnv> vars_;
};

TEST(ProxyConfig, ReadsUpperCaseBeforeLowerCase) {
  {
    ScopedEnv env(
        {{"HTTP_PROXY", "upper:1"}, {"http_proxy", "lower:2"}, {"https_proxy", "lower:3"}, {"no_proxy", "x.test"}});
    ProxyConfig cfg = ProxyConfig::FromEnvironment();
    // Both spellings are set to different values, so this shows which one wins; https_proxy below
    // has only its lower-case form to fall back on.
    EXPECT_EQ(cfg.http_proxy, "upper:1");
    EXPECT_EQ(cfg.https_proxy, "lower:3");
    EXPECT_EQ(cfg.no_proxy, "x.test");
    // This holds even when the tests themselves run with REQUEST_METHOD set, because ScopedEnv
    // clears it first.
    EXPECT_FALSE(cfg.cgi);
  }
  {
    // An empty upper-case variable does not hide the lower-case one.
    ScopedEnv env({{"HTTPS_PROXY", ""}, {"https_proxy", "lower:3"}, {"REQUEST_METHOD", "GET"}});
    ProxyConfig cfg = ProxyConfig::FromEnvironment();
    EXPECT_EQ(cfg.https_proxy, "lower:3");
    EXPECT_TRUE(cfg.cgi);
  }
}

TEST(SplitHostPort, FollowsGo) {
  struct Case {
    std::string_view in;
    std::string_view host;
    std::string_view port;
    bool ok;
  };
  // An empty host or port is accepted, but the colon must be there: "a.test:" gives port "", while
  // "a.test" fails. A host with colons needs brackets, and the closing bracket must be followed
  // directly by the port's colon, which "[::1]x:1" breaks.
  const Case cases[] = {
      {"a.test:80", "a.test", "80", true},
      {"[::1]:443", "::1", "443", true},
      {"a.test:", "a.test", "", true},
      {":80", "", "80", true},
      {"a.test", "", "", false},
      {"::1", "", "", false},
      {"[::1]", "", "", false},
      {"[::1]x:1", "", "", false},
      {"a:b:c", "", "", false},
  };
  for (const Case& c : cases) {
    auto got = SplitHostPort(c.in);
    // An ASSERT, because the lines below dereference got, which must not happen when an expected
    // success has failed.
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (!c.ok) continue;
    EXPECT_EQ(got->first, c.host) << c.in;
    EXPECT_EQ(got->second, c.port) << c.in;
  }
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("a.test", "80"), "a.test:80");
}

}  // namespace
}  // namespace platform::http
