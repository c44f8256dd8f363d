/*
 * Tests the escaping and unescaping of URL components against tables read from fixture files, and
 * against properties and literal cases written out here. A table row feeds one input to several
 * functions, which shows how the components differ over the same text. The round trip covers five
 * modes, while the host and zone modes, which refuse some escapes, get cases of their own.
 */
#include "platform/url/escape.h"

#include <gtest/gtest.h>

#include "platform/testutil/fixture.h"
#include "platform/url/url.h"

namespace platform::url {
namespace {

using testutil::ReadFixture;

TEST(EscapeTest, EscapesEachComponentLikeGo) {
  const auto records = ReadFixture("platform/url", "escape.tsv");
  // A table that came back short would let the loop pass after checking next to nothing.
  ASSERT_GT(records.size(), 10u);
  for (const auto& r : records) {
    const std::string& in = r.at("input");
    SCOPED_TRACE(in);
    EXPECT_EQ(QueryEscape(in), r.at("query"));
    EXPECT_EQ(PathEscape(in), r.at("path_segment"));
    EXPECT_EQ(URL{.path = in}.EscapedPath(), r.at("path"));
    EXPECT_EQ(Escape(in, Encoding::kHost), r.at("host"));
    EXPECT_EQ(Userinfo::UserPassword(in, in).String(), r.at("userinfo"));
    EXPECT_EQ(URL{.fragment = in}.EscapedFragment(), r.at("fragment"));
  }
}

TEST(EscapeTest, UnescapesLikeGo) {
  const auto records = ReadFixture("platform/url", "unescape.tsv");
  ASSERT_GT(records.size(), 10u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.at("input"));
    auto q = QueryUnescape(r.at("input"));
    // An empty error column means the input must decode. The check is an ASSERT because the next
    // line dereferences the result.
    if (r.at("query_error").empty()) {
      ASSERT_TRUE(q) << q.error().Message();
      EXPECT_EQ(*q, r.at("query"));
    } else {
      ASSERT_FALSE(q);
      EXPECT_EQ(q.error().Message(), r.at("query_error"));
    }
    auto p = PathUnescape(r.at("input"));
    if (r.at("path_error").empty()) {
      ASSERT_TRUE(p) << p.error().Message();
      EXPECT_EQ(*p, r.at("path"));
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().Message(), r.at("path_error"));
    }
  }
}

TEST(EscapeTest, RoundTripsEveryByteInEveryComponent) {
  std::string all;
  // The bytes include NUL and sequences that are not valid UTF-8. The counter is an int since an
  // unsigned char wraps before 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (Encoding mode : {Encoding::kPath, Encoding::kPathSegment, Encoding::kUserPassword, Encoding::kQueryComponent,
                        Encoding::kFragment}) {
    auto back = Unescape(Escape(all, mode), mode);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, all);
  }
}

TEST(EscapeTest, HostsRejectEscapedAsciiAndBadZones) {
  struct Case {
    std::string_view in;
    Encoding mode;
    std::string_view error;
  };
  const Case cases[] = {
      {"a%41", Encoding::kHost, "invalid URL escape \"%41\""},
      {"a b", Encoding::kHost, "invalid character \" \" in host name"},
      {"a/b", Encoding::kHost, "invalid character \"/\" in host name"},
      {"%25en0%0a", Encoding::kZone, "invalid URL escape \"%0a\""},
      {"%zz", Encoding::kZone, "invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    auto r = Unescape(c.in, c.mode);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  // A zone is looser than a host: %41, refused above for kHost, decodes here to A and %20 to a
  // space.
  auto ok = Unescape("%25en%20%41", Encoding::kZone);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "%en A");
  // Escapes of bytes from 0x80 up are accepted in a host, unlike the ASCII one above.
  auto non_ascii = Unescape("%e4%b8%96", Encoding::kHost);
  ASSERT_TRUE(non_ascii);
  EXPECT_EQ(*non_ascii, "\xe4\xb8\x96");
}

}  // namespace
}  // namespace platform::url
