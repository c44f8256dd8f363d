/*
 * Pins down how Link values are parsed and which headers are kept. The first test runs FindLink
 * over raw values; the second builds metadata from a response and reads it back.
 */
#include "ambrell/pkg/ht/metadata.h"

#include <gtest/gtest.h>

namespace ambrell::ht {
namespace {

namespace http = platform::http;

TEST(MetadataTest, LinkGrammar) {
  struct Case {
    std::vector<std::string> values;
    const char* rel;
    const char* want;
  };
  // An empty result means that nothing matched or that the matching item had no target. A quoted
  // "next last" is compared as one relation, so neither word finds it. A leading tab is not
  // trimmed, which keeps the bracketed part from being taken as a target.
  const Case cases[] = {
      {{R"(<https://a.test/p2>; rel="next", <https://a.test/p9>; rel=last)"}, "NEXT", "https://a.test/p2"},
      {{R"(<https://a.test/p2>; rel="next", <https://a.test/p9>; rel=last)"}, "last", "https://a.test/p9"},
      {{"</p2>; rel=next"}, "next", "/p2"},
      {{R"(</p2>; rel="next last")"}, "next", ""},
      {{R"(</p2>; rel="next last")"}, "last", ""},
      {{"</p2>; rel = next"}, "next", ""},
      {{"</p2>; REL=next"}, "next", "/p2"},
      {{"<<</p2>>>;rel=next"}, "next", "/p2"},
      {{"</a>; </b>; rel=next; rel=prev"}, "prev", "/b"},
      {{"</p1>; rel=prev", "</p3>; rel=next"}, "next", "/p3"},
      {{"</a,b>; rel=next"}, "next", ""},
      {{"\t</p2>; rel=next"}, "next", ""},
      {{}, "next", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindLink(c.values, c.rel), c.want) << (c.values.empty() ? "" : c.values[0]) << " " << c.rel;
  }
}

TEST(MetadataTest, SubsetAndStatus) {
  http::Response resp;
  resp.status_code = 201;
  resp.header.Set("ETag", "\"v1\"");
  resp.header.Set("Title", "t");
  resp.header.Set("Content-Length", "12");
  resp.header.Add("Link", "</a>; rel=next");
  resp.header.Add("Link", "</b>; rel=prev");
  resp.header.Set("Location", "/v1/x");
  Metadata md = NewClientMetadata(resp);
  EXPECT_EQ(md.Get("Etag"), "\"v1\"");
  EXPECT_EQ(md.Get("Title"), "t");
  EXPECT_FALSE(md.header().Has("Content-Length"));
  EXPECT_EQ(md.Values("Link").size(), 2u);
  EXPECT_EQ(md.Link("prev"), "/b");
  EXPECT_EQ(md.Get("X-HTTP-Status-Code-Override"), "201");
  md.SetStatusCode(200);
  EXPECT_EQ(md.Values("X-Http-Status-Code-Override").size(), 1u);
  // Etag, Title, Link, Location and the status make five; the two Link values count once.
  EXPECT_EQ(md.header().size(), 5u);

  Metadata extra;
  // The extra names are lower case on purpose here: they match only because both sides are made
  // canonical.
  extra.ReadSubset(resp.header, {{"content-length", true}, {"title", false}});
  EXPECT_EQ(extra.Get("Content-Length"), "12");
  EXPECT_FALSE(extra.header().Has("Title"));
  EXPECT_EQ(Metadata().Link("next"), "");
}

}  // namespace
}  // namespace ambrell::ht
