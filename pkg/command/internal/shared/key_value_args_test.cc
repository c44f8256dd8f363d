/*
 * Checks both outcomes of the parser: the exact JSON text of a body that mixes settings with a
 * removal, and the exact message for each malformed shape.
 */
#include "pkg/command/internal/shared/key_value_args.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace veltrane::command::internal::shared {
namespace {

TEST(ParseKeyValueArgsTest, PairsAndRemovalsMakeTheMergePatchBody) {
  auto body = ParseKeyValueArgs("labels", {"app=web", "tier-", "app=api", "url=a=b"});
  ASSERT_TRUE(body) << body.error().Message();
  auto text = platform::json::Write(*body);
  ASSERT_TRUE(text);
  // The later app replaces the earlier one; only the first "=" splits.
  EXPECT_EQ(*text, R"({"labels":{"app":"api","tier":null,"url":"a=b"}})");
}

// A lone "-" and a bare word share a message, because a removal needs at least one character
// before the dash. An empty value has its own message, with the removal form as a hint.
TEST(ParseKeyValueArgsTest, MalformedArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "must specify at least one KEY=VALUE pair"},
      {{"=web"}, R"(invalid KEY=VALUE pair "=web", missing KEY)"},
      {{"app="}, R"(invalid KEY=VALUE pair "app=", missing VALUE (did you mean "app-"?))"},
      {{"app"}, R"(invalid KEY=VALUE pair "app", missing '=')"},
      {{"-"}, R"(invalid KEY=VALUE pair "-", missing '=')"},
      // The first bad argument is reported even after good ones.
      {{"a=b", "c"}, R"(invalid KEY=VALUE pair "c", missing '=')"},
  };
  for (const Case& c : cases) {
    auto body = ParseKeyValueArgs("annotations", c.args);
    // The result must be known to be a failure before its error is read.
    ASSERT_FALSE(body) << testing::PrintToString(c.args);
    EXPECT_EQ(body.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace veltrane::command::internal::shared
