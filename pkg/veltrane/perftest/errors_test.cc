#include "pkg/veltrane/perftest/errors.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace veltrane::perftest {
namespace {

using platform::value::Value;

Value JSON(std::string_view text) { return *platform::json::Parse(text); }

TEST(UpdateErrorDetailTest, FormatsByCode) {
  struct Case {
    ErrorDetail in;
    std::string title, formatted;
  } cases[] = {
      {{.code = "E0", .source = {"/data/attributes/name"}, .title = "t", .detail = "bad name"}, "t", "bad name"},
      {{.code = "E1", .title = "other", .detail = "ignored"}, "other", ""},
      {{.source = {"/data/attributes/name"}, .detail = "is taken"}, "/data/attributes/name: is taken", ""},
      {{.source = {"/data/attributes/name"}, .title = "Invalid", .detail = "is taken"},
       "Invalid",
       "/data/attributes/name: is taken"},
      {{.title = "Invalid", .detail = "no pointer"}, "Invalid", "no pointer"},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(UpdateErrorDetail({}, c.in, 1));
    EXPECT_EQ(c.in.title, c.title);
    EXPECT_EQ(c.in.formatted_error, c.formatted);
  }
}

TEST(UpdateErrorDetailTest, EvaluationErrorsMapEveryFrameButInternalOnes) {
  ErrorDetail d{.code = "E23"};
  d.meta_raw = JSON(R"({"name":"TypeError","message":"x is not a function","stack":[
      {"context":"node:internal","file":"internal.js","line":1,"column":1,"internal":true},
      {"context":"main","file":"test_case.js","line":30,"column":5},
      {"context":"","file":"test_case.js","line":40,"column":7,"anonymous":true},
      {"context":"keep","file":"test_case.js","line":50,"column":9},
      {"context":"lost","file":"test_case.js","line":60,"column":1}]})");
  ErrorDecoder decoder = [](int64_t line, int64_t column) -> std::optional<SourcePosition> {
    if (line == 30) return SourcePosition{"case.mjs", "", 3, column};
    if (line == 40) return SourcePosition{"lib.mjs", "helper", 4, 2};
    if (line == 50) return SourcePosition{"lib.mjs", "renamed", 5, 0};
    if (line == 1) return SourcePosition{"wrong.mjs", "wrong", 1, 1};
    return std::nullopt;
  };
  ASSERT_FALSE(UpdateErrorDetail(decoder, d, 1));
  EXPECT_EQ(d.formatted_error,
            "TypeError: x is not a function\n"
            "    at node:internal (internal.js:1:1)\n"
            "    at main (case.mjs:3:5)\n"
            "    at helper (<anonymous>)\n"
            "    at renamed (lib.mjs:5:0)\n"
            "    at lost (test_case.js:60:1)\n");
  ErrorDetail plain{.code = "E23"};
  plain.meta_raw = d.meta_raw;
  ASSERT_FALSE(UpdateErrorDetail({}, plain, 1));
  EXPECT_NE(plain.formatted_error.find("at main (test_case.js:30:5)"), std::string::npos);
  ErrorDetail null_meta{.code = "E23"};
  null_meta.meta_raw = Value();
  ASSERT_FALSE(UpdateErrorDetail({}, null_meta, 1));
  EXPECT_EQ(null_meta.formatted_error, ": \n");
}

TEST(UpdateErrorDetailTest, MalformedEvaluationMetaNamesTheDetail) {
  for (const char* meta : {"", R"("text")", R"({"stack":"no list"})", R"({"stack":[{"line":"3"}]})",
                           R"({"name":3})"}) {
    ErrorDetail d{.code = "E23"};
    if (*meta) d.meta_raw = JSON(meta);
    platform::core::Status err = UpdateErrorDetail({}, d, 2);
    ASSERT_TRUE(err) << meta;
    EXPECT_TRUE(err.Message().starts_with("error detail 2 (E23): ")) << err.Message();
  }
}

TEST(ErrorPayloadTest, ReadsFirstValueAndCountsDetails) {
  auto p = UnmarshalErrorMeta(
      R"({"meta":{"message":"invalid"},"errors":[{"code":"E0","detail":"d","extra":1},{"title":"t"}]} trailing)", {});
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->errors.size(), 2u);
  EXPECT_EQ(p->errors[0].formatted_error, "d");
  EXPECT_EQ(Error(*p).Message(), "api error: invalid (errors: 2)");
  EXPECT_EQ(Error(ErrorPayload{}).Message(), "api error: ");
  EXPECT_FALSE(UnmarshalErrorMeta("<html>", {}));
  EXPECT_FALSE(UnmarshalErrorMeta("", {}));
  EXPECT_FALSE(UnmarshalErrorMeta(R"({"errors":[{"code":1}]})", {}));
}

}  // namespace
}  // namespace veltrane::perftest
