/*
 * Checks Values against a table of recorded queries and a few hand-made cases. The table test runs
 * the filling parse and the strict one on the same text: the first reports an error beside what it
 * kept, the second yields a value just when the error column is empty.
 */
#include "platform/url/values.h"

#include <gtest/gtest.h>

#include "platform/testutil/fixture.h"
#include "platform/url/url.h"

namespace platform::url {
namespace {

using testutil::ReadFixture;

TEST(ValuesTest, ParsesAndEncodesQueriesLikeGo) {
  const auto records = ReadFixture("platform/url", "query.tsv");
  // Guards against a fixture that loads empty and lets the loop pass without checking anything.
  ASSERT_GT(records.size(), 10u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.at("query"));
    Values v;
    core::Error err = ParseQueryInto(r.at("query"), v);
    EXPECT_EQ(err.Message(), r.at("error"));
    EXPECT_EQ(v.Encode(), r.at("encoded"));
    EXPECT_EQ(v.Get("a"), r.at("first_a"));
    auto strict = ParseQuery(r.at("query"));
    EXPECT_EQ(strict.has_value(), r.at("error").empty());
  }
}

TEST(ValuesTest, KeepsValueOrderPerKey) {
  Values v;
  v.Add("b", "2");
  v.Add("a", "z");
  v.Add("a", "y");
  v.Add("a", "x");
  EXPECT_EQ(v.Get("a"), "z");
  EXPECT_EQ(v["a"], (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(v.Encode(), "a=z&a=y&a=x&b=2");

  v.Set("a", "only one");
  EXPECT_EQ(v.Encode(), "a=only+one&b=2");
  v.Del("b");
  EXPECT_FALSE(v.Has("b"));
  EXPECT_EQ(v.Get("b"), "");
  // as_const picks the const lookup, which adds no key; the plain v["empty"] below does add one.
  EXPECT_TRUE(std::as_const(v)["missing"].empty());
  EXPECT_FALSE(v.Has("missing"));

  // A key present with no values is kept by Has but prints nothing.
  v["empty"];
  EXPECT_TRUE(v.Has("empty"));
  EXPECT_EQ(v.Get("empty"), "");
  EXPECT_EQ(v.Encode(), "a=only+one");
}

TEST(ValuesTest, UrlQueryDropsMalformedSettings) {
  auto u = Parse("http://h/?a=1&b=%zz&c=x+y;&d=4");
  ASSERT_TRUE(u);
  const Values q = u->Query();
  EXPECT_EQ(q.Encode(), "a=1&d=4");
}

}  // namespace
}  // namespace platform::url
