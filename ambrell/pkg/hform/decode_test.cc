#include "ambrell/pkg/hform/decode.h"

#include <gtest/gtest.h>

namespace ambrell::hform {
namespace {

namespace core = platform::core;
namespace value = platform::value;

struct Grant {
  std::string grant_type;
  int count = 0;
  std::vector<std::string> scopes;
};

const value::RecordType& DescribeRecord(const Grant*) {
  static const value::RecordType type = value::RecordBuilder<Grant>("hform.Grant")
                                            .Field("GrantType", &Grant::grant_type, R"(json:"grant_type")")
                                            .Field("Count", &Grant::count, R"(json:"count")")
                                            .Field("Scopes", &Grant::scopes, R"(json:"scopes")")
                                            .Build();
  return type;
}

TEST(FormDecodeTest, BodiesIntoRecords) {
  struct Case {
    std::string body;
    int status;  // 0: success
    std::string message;
  };
  const std::vector<Case> cases = {
      {"grant_type=code&count=3&scopes[1]=b&scopes[0]=a", 0, ""},
      {"grant_type=a;count=1", 400, "Invalid form key"},
      {"grant_type=%zz", 400, "Invalid form data"},
      {"count=many", 422, R"(Invalid form value for key "count")"},
      {"extra=1", 422, R"(Invalid form key "extra")"},
  };
  Codec codec{.strict = true};
  for (const Case& c : cases) {
    platform::http::ServerRequest req;
    req.body = c.body;
    Grant g;
    core::Status err = Decode(codec, req, g);
    if (c.status == 0) {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(g.grant_type, "code");
      EXPECT_EQ(g.count, 3);
      EXPECT_EQ(g.scopes, (std::vector<std::string>{"a", "b"}));
      continue;
    }
    EXPECT_EQ(core::StatusCode(err), c.status) << c.body << ": " << err.Message();
    EXPECT_EQ(err.Message(), c.message);
  }
}

TEST(FormDecodeTest, ForcedStrings) {
  Codec codec;
  codec.force_string = [](std::string_view key) { return key == "grant_type"; };
  platform::http::ServerRequest req;
  req.body = "grant_type=42";
  Grant g;
  ASSERT_FALSE(Decode(codec, req, g));
  EXPECT_EQ(g.grant_type, "42");
  Codec typed;
  EXPECT_TRUE(Decode(typed, req, g)) << "a typed 42 does not bind to text";
}

}  // namespace
}  // namespace ambrell::hform
