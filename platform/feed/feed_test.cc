/*
 * Runs Parse on literal documents and Fetch against a fake HTTP server. A table takes Parse
 * through the RSS and Atom shapes and compares title and link pairs in document order. The other
 * tests cover input that must be refused, and one found and one missing path over HTTP.
 */
#include "platform/feed/feed.h"

#include <gtest/gtest.h>

#include "platform/http/testkit/fake_server.h"

namespace platform::feed {
namespace {

TEST(FeedTest, ReadsRSSAndAtom) {
  struct Case {
    const char* name;
    const char* document;
    std::vector<std::pair<std::string, std::string>> items;
  };
  // Titles come back trimmed. In the RSS 1.0 case the item sits beside the channel, not inside it.
  // The first Atom entry passes over its rel="self" link for the one without a rel; the second has
  // only an enclosure link, so that one is used.
  const Case cases[] = {
      {"rss 2.0",
       R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Releases</title>
            <item><title> v5.1.14 </title><link>https://dl.example/v5.1.14/</link></item>
            <item><title>v5.1.13</title><link>https://dl.example/v5.1.13/</link><guid>x</guid></item>
          </channel></rss>)",
       {{"v5.1.14", "https://dl.example/v5.1.14/"}, {"v5.1.13", "https://dl.example/v5.1.13/"}}},
      {"rss 1.0",
       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
            <channel><title>R</title></channel>
            <item><title>v1</title><link>https://dl.example/v1/</link></item></rdf:RDF>)",
       {{"v1", "https://dl.example/v1/"}}},
      {"atom",
       R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>R</title>
            <entry><title>v2.0.0</title><link rel="self" href="https://dl.example/self"/>
              <link href="https://dl.example/v2.0.0/"/></entry>
            <entry><title>v1.0.0 &amp; more</title><link rel="enclosure" href="https://dl.example/only"/></entry>
          </feed>)",
       {{"v2.0.0", "https://dl.example/v2.0.0/"}, {"v1.0.0 & more", "https://dl.example/only"}}},
      {"empty channel", "<rss><channel/></rss>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = Parse(c.document);
    ASSERT_TRUE(feed) << feed.error().Message();
    std::vector<std::pair<std::string, std::string>> got;
    for (const Item& item : feed->items) got.emplace_back(item.title, item.link);
    EXPECT_EQ(got, c.items);
  }
}

TEST(FeedTest, RefusesWhatIsNoFeed) {
  // Well-formed XML with another root and a feed cut off before its closing tags must both fail.
  for (const char* document : {"", "<html><body/></html>", "<rss><channel>", "not xml at all"}) {
    EXPECT_FALSE(Parse(document)) << document;
  }
  // A document type's entities are not expanded.
  auto feed = Parse(R"(<!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/passwd">]>
      <rss><channel><item><title>&x;</title></item></channel></rss>)");
  // Refusing the document and parsing it with the entity unexpanded both pass. "root:" is text the
  // named file would bring in if it were read.
  if (feed) {
    ASSERT_EQ(feed->items.size(), 1u);
    EXPECT_EQ(feed->items[0].title.find("root:"), std::string::npos);
  }
}

TEST(FeedTest, FetchesOverHTTP) {
  http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/index.xml", {.body = "<rss><channel><item><title>v1</title></item></channel></rss>"});
  http::Client client;
  auto feed = Fetch(core::Background(), client, fake.URL() + "/index.xml");
  ASSERT_TRUE(feed) << feed.error().Message();
  ASSERT_EQ(feed->items.size(), 1u);
  EXPECT_EQ(feed->items[0].title, "v1");

  // No handler is registered for this path, so the server's 404 must surface as an error.
  auto missing = Fetch(core::Background(), client, fake.URL() + "/gone.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "http error: 404 Not Found");
}

}  // namespace
}  // namespace platform::feed
