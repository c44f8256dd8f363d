/*
 * Pins down the header container through its public interface: name canonicalisation, lookup,
 * copying, wire output and the two validators. Each test builds its own Header, so no state passes
 * between them and they can run in any order.
 */
#include "platform/http/header.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(CanonicalHeaderKey, FollowsTheMimeRules) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // In "1abc-2def" the digit uses up the upper-case turn, so the letter after it stays lower case.
  const Case cases[] = {
      {"content-type", "Content-Type"},
      {"CONTENT-TYPE", "Content-Type"},
      {"x-request-id", "X-Request-Id"},
      {"www-authenticate", "Www-Authenticate"},
      {"etag", "Etag"},
      {"a-b-c", "A-B-C"},
      {"-leading", "-Leading"},
      {"trailing-", "Trailing-"},
      {"x--y", "X--Y"},
      {"1abc-2def", "1abc-2def"},
      {"user_agent", "User_agent"},
      {"", ""},
      // Not a token: kept exactly as given.
      {"content type", "content type"},
      {"bad:name", "bad:name"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  // The input is streamed into the failure message because the loop reports every case from the
  // same line.
  for (const Case& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(Header, KeepsValuesPerNameInInsertionOrder) {
  Header h;
  h.Add("accept", "text/html");
  h.Add("X-Trace", "1");
  h.Add("ACCEPT", "application/json");
  EXPECT_EQ(h.Get("Accept"), "text/html");
  // ASSERT stops the test here on a wrong count, since the next line indexes the second value.
  ASSERT_EQ(h.Values("accept").size(), 2u);
  EXPECT_EQ(h.Values("accept")[1], "application/json");
  EXPECT_EQ(h.size(), 2u);
  std::vector<std::string> names;
  for (const auto& f : h) names.push_back(f.name);
  // X-Trace was added between the two accept values, yet Accept stays first: a repeated name joins
  // its existing entry.
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "X-Trace"}));

  h.Set("accept", "*/*");
  EXPECT_EQ(h.Values("Accept").size(), 1u);
  EXPECT_EQ(h.Get("Accept"), "*/*");
  h.Del("ACCEPT");
  EXPECT_FALSE(h.Has("Accept"));
  EXPECT_EQ(h.Get("Accept"), "");
  EXPECT_TRUE(h.Values("Accept").empty());
}

TEST(Header, NonTokenNamesMatchOnlyExactly) {
  Header h;
  h.Add("odd name", "1");
  EXPECT_EQ(h.Get("odd name"), "1");
  EXPECT_EQ(h.Get("Odd Name"), "");
  EXPECT_EQ(h.begin()->name, "odd name");
}

TEST(Header, CloneIsIndependent) {
  Header a{{"X-A", "1"}};
  Header b = a.Clone();
  b.Add("X-A", "2");
  // Set on an absent name creates the field, which must show up in the copy only.
  b.Set("X-B", "3");
  EXPECT_EQ(a.Values("X-A").size(), 1u);
  EXPECT_FALSE(a.Has("X-B"));
}

TEST(Header, WritesSortedSanitisedLines) {
  Header h;
  h.Add("zeta", "last");
  h.Add("Accept", " a ");
  h.Add("Accept", "b");
  h.Add("x-injected", "v\r\nEvil: 1");
  h.Add("bad name", "dropped");
  // CR and LF each turn into one space, hence the two spaces before "Evil", which stays inside the
  // value of X-Injected.
  EXPECT_EQ(h.String(), "Accept: a\r\nAccept: b\r\nX-Injected: v  Evil: 1\r\nZeta: last\r\n");
}

TEST(Header, ValidatesNamesAndValues) {
  EXPECT_TRUE(ValidHeaderFieldName("X-Ok_1"));
  EXPECT_FALSE(ValidHeaderFieldName(""));
  EXPECT_FALSE(ValidHeaderFieldName("a b"));
  EXPECT_FALSE(ValidHeaderFieldName("a:b"));
  EXPECT_TRUE(ValidHeaderFieldValue("tab\tand spaces, \xc3\xa9"));
  EXPECT_FALSE(ValidHeaderFieldValue("a\r\nb"));
  // The explicit length of 3 keeps the NUL inside the view; without it the view would end after
  // "a".
  EXPECT_FALSE(ValidHeaderFieldValue(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace platform::http
