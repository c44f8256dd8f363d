/*
 * Sends a table of request bodies through DecodeRequest, checking the status and message of each
 * failure, then checks the body, header and status that EncodeResponse leaves. The two record
 * types give the binder fields that fail in different ways: a wrong JSON type, an unreadable time
 * and an unreadable integer.
 */
#include "ambrell/pkg/hjson/server_codec.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/core/strconv.h"

namespace ambrell::hjson {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;

// A count written as text, read with the strict integer reading.
struct Count {
  int64_t n = 0;
};

// The pointer is unnamed and serves to pick the overload by type. The description is built on the
// first call and shared by later ones, so the returned reference stays valid.
const value::RecordType& DescribeRecord(const Count*) {
  static const value::RecordType type =
      value::RecordBuilder<Count>("hjson.Count")
          .Marshal([](const Count& c) -> core::Result<value::Value> { return value::Value(std::to_string(c.n)); })
          .Unmarshal([](Count& c, const value::Value& v) -> core::Status {
            // A value that is not a string reaches ParseInt as empty text. The parse error is
            // returned as it is, which lets "12x" be reported as a number that could not be parsed
            // instead of a field of the wrong type.
            auto n = core::ParseInt(v.IsString() ? v.AsString() : "", 64);
            if (!n) return n.error();
            c.n = *n;
            return {};
          })
          .Build();
  return type;
}

struct Spec {
  std::string name;
  int replicas = 0;
  value::TimeValue created;
  Count count;
};

const value::RecordType& DescribeRecord(const Spec*) {
  static const value::RecordType type = value::RecordBuilder<Spec>("hjson.Spec")
                                            .Field("Name", &Spec::name, R"(json:"name")")
                                            .Field("Replicas", &Spec::replicas, R"(json:"replicas")")
                                            .Field("Created", &Spec::created, R"(json:"created")")
                                            .Field("Count", &Spec::count, R"(json:"count")")
                                            .Build();
  return type;
}

// Positions count from one: in {"name" 1} the unexpected 1 is the ninth byte, hence position 9.
// Binding failures show position 0 whatever the field. The last body is 10485760 spaces and two
// braces, two bytes over the default limit, so it is refused for size before its valid JSON is
// looked at.
TEST(ServerCodecTest, DecodingFailuresBecomeStatusErrors) {
  struct Case {
    std::string body;
    std::string content_type;
    int status;  // 0: success
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"name":"a","replicas":2})", "application/json", 0, ""},
      {"", "application/json", 400, "Received no content"},
      {R"({"name":"a")", "application/json", 400, "Received partial content"},
      {R"({"name" 1})", "application/json", 400, "Invalid JSON at position 9"},
      {R"({"name":"a"} {})", "", 400, "Received extra content"},
      {R"({"name":"a","x":1})", "application/json", 422, R"(Invalid JSON, unknown field "x")"},
      {R"({"replicas":"two"})", "application/json", 422, R"(Invalid JSON for field "replicas" at position 0)"},
      {R"({"replicas":1.5})", "application/json", 422, R"(Invalid JSON for field "replicas" at position 0)"},
      {R"({"count":"12x"})", "application/json", 422, R"(Invalid JSON, could not parse "12x")"},
      {R"({"created":"yesterday"})", "application/json", 422, R"(Invalid JSON, could not parse time "yesterday")"},
      {"a=b", "application/x-www-form-urlencoded", 415,
       R"(Unsupported media type "application/x-www-form-urlencoded")"},
      {std::string(10 << 20, ' ') + "{}", "application/json", 413, "Received excessive content"},
  };
  // Strict mode is what turns the key "x" into a failure; max_body_bytes stays 0, so the default
  // limit applies.
  Codec codec{.strict = true};
  for (const Case& c : cases) {
    http::ServerRequest req;
    req.body = c.body;
    if (!c.content_type.empty()) req.header.Set("Content-Type", c.content_type);
    // A new record for each case keeps values bound by an earlier body out of the next check.
    Spec spec;
    Into<Spec> into(spec);
    core::Status err = DecodeRequest(codec, req, into);
    if (c.status == 0) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(spec.replicas, 2);
      continue;
    }
    EXPECT_EQ(core::StatusCode(err), c.status) << c.message;
    EXPECT_EQ(err.Message(), c.message);
  }
}

// A false status means success. The default codec leaves the angle brackets of "<b>" unescaped and
// ends the text with a line feed, so both show in the expected body.
TEST(ServerCodecTest, EncodeResponses) {
  http::ServerRequest get{.method = "GET"};
  http::ServerResponse resp;
  value::Value v = value::Value::MakeMap({{"a", "<b>"}});
  ASSERT_FALSE(EncodeResponse(Codec{}, resp, get, &v));
  EXPECT_EQ(resp.body, "{\"a\":\"<b>\"}\n");
  EXPECT_EQ(resp.header.Get("Content-Type"), "application/json");

  http::ServerResponse none;
  ASSERT_FALSE(EncodeResponse(Codec{}, none, get, nullptr));
  EXPECT_EQ(none.status, 204);

  http::ServerResponse head;
  // The same value that filled the GET body is passed here, so the empty body comes from the
  // method alone.
  ASSERT_FALSE(EncodeResponse(Codec{}, head, http::ServerRequest{.method = "HEAD"}, &v));
  EXPECT_TRUE(head.body.empty());
}

}  // namespace
}  // namespace ambrell::hjson
