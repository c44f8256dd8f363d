#include "platform/url/url.h"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

TEST(UrlTest, ParsesAndPrintsBack) {
  auto u = Parse("https://user:pw@example.com:8443/a%2Fb?q=1#top");
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->Hostname(), "example.com");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->EscapedPath(), "/a%2Fb");
  EXPECT_EQ(u->raw_query, "q=1");
  EXPECT_EQ(u->fragment, "top");
  EXPECT_EQ(u->String(), "https://user:pw@example.com:8443/a%2Fb?q=1#top");
  EXPECT_EQ(u->Redacted(), "https://user:xxxxx@example.com:8443/a%2Fb?q=1#top");
}

TEST(UrlTest, ReportsErrorsLikeGo) {
  auto u = Parse("a:b/c");
  ASSERT_TRUE(u);
  auto bad = Parse(":foo");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "parse \":foo\": missing protocol scheme");
}

}  // namespace
}  // namespace platform::url
