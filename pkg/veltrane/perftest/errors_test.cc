/*
 * Checks how failure payloads and their details become the text a user reads. UpdateErrorDetail is
 * driven directly with hand-built details, and UnmarshalErrorMeta with whole bodies, whose result
 * is wrapped in an Error to check its message. A Status converts to true when it holds an error,
 * so ASSERT_FALSE around a call demands success. Stack frames are mapped by a lambda that plays
 * the source map and records what it was asked.
 */
#include "pkg/veltrane/perftest/errors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/json/reader.h"

namespace veltrane::perftest {
namespace {

using platform::value::Value;

// Dereferences the parse result unchecked, so text must be well-formed JSON.
Value JSON(std::string_view text) { return *platform::json::Parse(text); }

// E0 and details without a code show their detail, behind the pointer when there is no code but a
// pointer; E1 shows none. With neither code nor title, "pointer: detail" becomes the title itself
// and the formatted text stays empty.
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
  // Taken by non-const reference because UpdateErrorDetail writes its results into the case's own
  // detail.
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
  // The frames count columns from 1, the lookup from 0: it is asked one
  // less, and its answer shown one more.
  std::vector<std::pair<int64_t, int64_t>> asked;
  ErrorDecoder decoder = [&asked](int64_t line, int64_t column) -> std::optional<SourcePosition> {
    asked.emplace_back(line, column);
    // An empty name leaves the frame's context, so "main" survives; column 4 counted from 0 is
    // printed as 5.
    if (line == 30) return SourcePosition{"case.mjs", "", 3, 4};
    // The name is taken over, but an anonymous frame prints <anonymous> in place of the mapped
    // file and position.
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
            "    at renamed (lib.mjs:5:1)\n"
            "    at lost (test_case.js:60:1)\n");
  EXPECT_EQ(asked, (std::vector<std::pair<int64_t, int64_t>>{{30, 4}, {40, 6}, {50, 8}, {60, 0}}));
  // The raw meta is reused after the mapped run: without a decoder the frame must still show its
  // received position, 30:5, so mapping may not write back into meta_raw.
  ErrorDetail plain{.code = "E23"};
  plain.meta_raw = d.meta_raw;
  ASSERT_FALSE(UpdateErrorDetail({}, plain, 1));
  EXPECT_NE(plain.formatted_error.find("at main (test_case.js:30:5)"), std::string::npos);
  // A meta that is present but null decodes to an empty error, unlike an absent one, which fails;
  // the text is then an empty name, ": ", an empty message and the line end.
  ErrorDetail null_meta{.code = "E23"};
  null_meta.meta_raw = Value();
  ASSERT_FALSE(UpdateErrorDetail({}, null_meta, 1));
  EXPECT_EQ(null_meta.formatted_error, ": \n");
}

TEST(UpdateErrorDetailTest, MalformedEvaluationMetaNamesTheDetail) {
  // The empty string means no meta at all: it is not parsed, and meta_raw stays unset.
  for (const char* meta : {"", R"("text")", R"({"stack":"no list"})", R"({"stack":[{"line":"3"}]})", R"({"name":3})"}) {
    ErrorDetail d{.code = "E23"};
    if (*meta) d.meta_raw = JSON(meta);
    platform::core::Status err = UpdateErrorDetail({}, d, 2);
    ASSERT_TRUE(err) << meta;
    EXPECT_TRUE(err.Message().starts_with("error detail 2 (E23): ")) << err.Message();
  }
}

// Text after the first JSON value and unknown keys such as "extra" are ignored, while a member of
// the wrong type, here a numeric code, fails the whole payload.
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

// A string is no valid E23 meta, yet the payload still decodes: the failure goes into unreadable,
// and Message appends it after the count.
TEST(ErrorPayloadTest, AnUnreadableDetailHidesNoOther) {
  auto p = UnmarshalErrorMeta(
      R"({"meta":{"message":"m"},"errors":[{"code":"E23","meta":"x"},{"code":"E0","detail":"d"}]})", {});
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(p->errors.size(), 2u);
  EXPECT_EQ(p->errors[1].formatted_error, "d");
  ASSERT_TRUE(p->unreadable);
  EXPECT_TRUE(Error(*p).Message().starts_with("api error: m (errors: 2); error detail 1 (E23): "))
      << Error(*p).Message();
  // Without a message, what the answer was stands in for it.
  EXPECT_EQ(Error(ErrorPayload{}, "403 Forbidden").Message(), "api error: 403 Forbidden");
  EXPECT_EQ(Error(ErrorPayload{.meta = {"said"}}, "403 Forbidden").Headline(), "said");
}

// The decoder's words as Go's have them: no offset, and a text cut short is
// an unexpected EOF.
TEST(ErrorPayloadTest, SyntaxErrorsAreWordedAsGoWordsThem) {
  EXPECT_EQ(UnmarshalErrorMeta("<html>", {}).error().Message(), "invalid character '<' looking for beginning of value");
  EXPECT_EQ(UnmarshalErrorMeta(R"({"meta":)", {}).error().Message(), "unexpected EOF");
  EXPECT_EQ(UnmarshalErrorMeta(R"({"meta" 1})", {}).error().Message(), "invalid character '1' after object key");
}

}  // namespace
}  // namespace veltrane::perftest
