// create test-run-share-url through the built program against the fake.
#include "pkg/command/resources/testrunshareurl/commands.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/json/reader.h"

namespace veltrane::command::resources::testrunshareurl {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

class ShareURLTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    fake_.Seed([](fake::State& s) {
      s.perftest.test_runs.push_back(
          Value::MakeMap({{"id", "900"}, {"path", "shop/2"}, {"test_case", "42"}, {"polls", 9}}));
    });
  }
};

TEST_F(ShareURLTest, URLWithExpiry) {
  Outcome o = Veltrane({"create", "test-run-share-url", "shop/2", "--expire-duration", "5m"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\nURL:\t\thttps://share.example/r/900?token=t\nExpires At:\t2025-02-06 10:00:00 +0000 UTC\n");
  o = Veltrane({"create", "test-run-share-url", "uid:900", "--expire-duration", "500ms", "-o", "json"});
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  EXPECT_EQ(fake::Text(*doc, "ExpiresAt"), "2025-02-06T10:00:00Z");
  fake_.Seed([](fake::State& s) { s.perftest.share_expires_at = ""; });
  o = Veltrane({"create", "test-run-share-url", "uid:900"});
  EXPECT_EQ(o.out, "\nURL:\t\thttps://share.example/r/900?token=t\nExpires At:\t<nil>\n");
  auto forms = fake_.Seed([](fake::State& s) { return s.perftest.share_forms; });
  EXPECT_EQ(forms, (std::vector<std::string>{"expire_duration=300", "expire_duration=0", ""}));
  EXPECT_EQ(RequestsTo("POST", "/perftest/v2/test_runs/shop%2F2/share_url").size(), 1u);
  EXPECT_EQ(Veltrane({"create", "test-run-share-url", "uid:900", "--expire-duration", "-1s"}).err,
            "Error: expire-duration cannot be negative\n");
  EXPECT_NE(Veltrane({"create", "test-run-share-url", "a", "b"}).err.find("accepts 1 arg(s), received 2"),
            std::string::npos);
}

// Completion of test-case and data-source references, through the
// program's own __complete entry.
TEST_F(ShareURLTest, ReferenceCompletion) {
  fake_.Seed([](fake::State& s) {
    s.perftest.AddTestCase("shop");
    s.perftest.AddTestCase("search");
    s.perftest.file_fixtures.push_back(
        Value::MakeMap({{"id", "7"}, {"name", "users"}, {"type", "raw"}, {"versions", Value::MakeList()}}));
    s.perftest.file_fixtures.push_back(
        Value::MakeMap({{"id", "8"}, {"name", "carts"}, {"type", "structured"}, {"versions", Value::MakeList()}}));
  });
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"__complete", "get", "test-cases", ""}, "uid:\nshop\nsearch\n:0\n"},
      {{"__complete", "get", "test-cases", "s"}, "shop\nsearch\n:0\n"},
      {{"__complete", "get", "test-cases", "u"}, "uid:\n:0\n"},
      {{"__complete", "edit", "test-case", "uid:"}, "uid:42\tshop\nuid:43\tsearch\n:0\n"},
      {{"__complete", "get", "test-cases", "uid:43"}, "uid:43\tsearch\n:0\n"},
      {{"__complete", "get", "test-cases", "shop", ""}, ":4\n"},
      {{"__complete", "create", "test-run", "--test-case", "se"}, "search\n:0\n"},
      {{"__complete", "delete", "data-source", "x", ""}, "uid:\nusers\ncarts\n:0\n"},
      {{"__complete", "delete", "data-source", "uid:"}, "uid:7\tusers\nuid:8\tcarts\n:0\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.out, c.out) << c.args.back();
  }
}

}  // namespace
}  // namespace veltrane::command::resources::testrunshareurl
