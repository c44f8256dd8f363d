#include "platform/url/url.h"

#include <gtest/gtest.h>

#include "platform/testutil/fixture.h"

namespace platform::url {
namespace {

using testutil::ListField;
using testutil::ReadFixture;

std::string Bool(bool b) { return b ? "true" : "false"; }

TEST(UrlTest, ParsesLikeGo) {
  const auto records = ReadFixture("platform/url", "parse.tsv");
  ASSERT_GT(records.size(), 100u);
  for (const auto& r : records) {
    const std::string& in = r.at("input");
    SCOPED_TRACE(r.at("func") + " " + in);
    auto u = r.at("func") == "Parse" ? Parse(in) : ParseRequestURI(in);
    if (!r.at("error").empty()) {
      ASSERT_FALSE(u) << u->String();
      EXPECT_EQ(u.error().Message(), r.at("error"));
      EXPECT_NE(core::As<UrlError>(u.error()), nullptr);
      continue;
    }
    ASSERT_TRUE(u) << u.error().Message();
    EXPECT_EQ(u->scheme, r.at("scheme"));
    EXPECT_EQ(u->opaque, r.at("opaque"));
    EXPECT_EQ(Bool(u->user.has_value()), r.at("user"));
    if (u->user) {
      EXPECT_EQ(u->user->Username(), r.at("username"));
      EXPECT_EQ(u->user->Password(), r.at("password"));
      EXPECT_EQ(Bool(u->user->PasswordSet()), r.at("password_set"));
    }
    EXPECT_EQ(u->host, r.at("host"));
    EXPECT_EQ(u->path, r.at("path"));
    EXPECT_EQ(u->raw_path, r.at("raw_path"));
    EXPECT_EQ(Bool(u->omit_host), r.at("omit_host"));
    EXPECT_EQ(Bool(u->force_query), r.at("force_query"));
    EXPECT_EQ(u->raw_query, r.at("raw_query"));
    EXPECT_EQ(u->fragment, r.at("fragment"));
    EXPECT_EQ(u->raw_fragment, r.at("raw_fragment"));
    EXPECT_EQ(u->String(), r.at("string"));
    EXPECT_EQ(u->Redacted(), r.at("redacted"));
    EXPECT_EQ(u->Hostname(), r.at("hostname"));
    EXPECT_EQ(u->Port(), r.at("port"));
    EXPECT_EQ(u->EscapedPath(), r.at("escaped_path"));
    EXPECT_EQ(u->EscapedFragment(), r.at("escaped_fragment"));
    EXPECT_EQ(u->RequestURI(), r.at("request_uri"));
    EXPECT_EQ(Bool(u->IsAbs()), r.at("is_abs"));
  }
}

TEST(UrlTest, ErrorKeepsOperationUrlAndCause) {
  auto u = Parse("http://[::1]:namedport");
  ASSERT_FALSE(u);
  const auto* e = core::As<UrlError>(u.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Op(), "parse");
  EXPECT_EQ(e->Url(), "http://[::1]:namedport");
  EXPECT_EQ(e->Err().Message(), "invalid port \":namedport\" after host");

  auto bad_escape = Parse("http://host/%zz");
  ASSERT_FALSE(bad_escape);
  const auto* esc = core::As<EscapeError>(bad_escape.error());
  ASSERT_NE(esc, nullptr);
  EXPECT_EQ(esc->Escape(), "%zz");
}

TEST(UrlTest, ResolvesReferencesLikeGo) {
  const auto records = ReadFixture("platform/url", "resolve.tsv");
  ASSERT_GT(records.size(), 60u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.at("base") + " + " + r.at("ref"));
    auto base = Parse(r.at("base"));
    ASSERT_TRUE(base);
    auto resolved = base->Parse(r.at("ref"));
    if (!r.at("error").empty()) {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().Message(), r.at("error"));
      continue;
    }
    ASSERT_TRUE(resolved) << resolved.error().Message();
    EXPECT_EQ(resolved->String(), r.at("result"));
    auto ref = Parse(r.at("ref"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(base->ResolveReference(*ref).String(), r.at("result"));
  }
}

TEST(UrlTest, JoinsPathsLikeGo) {
  for (const auto& r : ReadFixture("platform/url", "joinpath.tsv")) {
    SCOPED_TRACE(r.at("base") + " + " + r.at("elems"));
    const std::vector<std::string> elems = ListField(r.at("elems"));
    std::vector<std::string_view> views(elems.begin(), elems.end());
    auto joined = JoinPath(r.at("base"), views);
    if (!r.at("error").empty()) {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error().Message(), r.at("error"));
      continue;
    }
    ASSERT_TRUE(joined) << joined.error().Message();
    EXPECT_EQ(*joined, r.at("result"));
  }
}

TEST(UrlTest, ResolveReferenceReturnsCopiesAndKeepsBaseUser) {
  auto base = Parse("http://user:pw@host/a/b?q#f");
  ASSERT_TRUE(base);
  auto same = base->Parse("");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *base);
  auto child = base->Parse("c");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->String(), "http://user:pw@host/a/c");
  EXPECT_EQ(base->String(), "http://user:pw@host/a/b?q#f");
}

TEST(UrlTest, PrintsBuiltUrls) {
  struct Case {
    URL u;
    std::string want;
  };
  const Case cases[] = {
      {URL{.scheme = "http", .host = "h", .path = "a b"}, "http://h/a%20b"},
      {URL{.path = "a:b"}, "./a:b"},
      {URL{.path = "a/b:c"}, "a/b:c"},
      {URL{.scheme = "http", .user = Userinfo::UserPassword("a@b", "c:d"), .host = "h"}, "http://a%40b:c%3Ad@h"},
      {URL{.scheme = "http", .host = "h", .path = "/p", .raw_path = "/%70"}, "http://h/%70"},
      // A raw path that no longer matches the path is ignored.
      {URL{.scheme = "http", .host = "h", .path = "/q", .raw_path = "/%70"}, "http://h/q"},
      {URL{.scheme = "file", .path = "/x"}, "file:///x"},
      {URL{.scheme = "file", .path = "/x", .omit_host = true}, "file:/x"},
      {URL{.host = "h", .fragment = "a b#c"}, "//h#a%20b%23c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.u.String(), c.want);
  URL no_password{.scheme = "http", .user = Userinfo::User("u"), .host = "h"};
  EXPECT_EQ(no_password.Redacted(), "http://u@h");
}

}  // namespace
}  // namespace platform::url
