#include "ambrell/pkg/hjson/server_codec.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

namespace ambrell::hjson {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;

struct Spec {
  std::string name;
  int replicas = 0;
};

const value::RecordType& DescribeRecord(const Spec*) {
  static const value::RecordType type = value::RecordBuilder<Spec>("hjson.Spec")
                                            .Field("Name", &Spec::name, R"(json:"name")")
                                            .Field("Replicas", &Spec::replicas, R"(json:"replicas")")
                                            .Build();
  return type;
}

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
      {"a=b", "application/x-www-form-urlencoded", 415,
       R"(Unsupported media type "application/x-www-form-urlencoded")"},
      {std::string(10 << 20, ' ') + "{}", "application/json", 413, "Received excessive content"},
  };
  Codec codec{.strict = true};
  for (const Case& c : cases) {
    http::ServerRequest req;
    req.body = c.body;
    if (!c.content_type.empty()) req.header.Set("Content-Type", c.content_type);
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
  ASSERT_FALSE(EncodeResponse(Codec{}, head, http::ServerRequest{.method = "HEAD"}, &v));
  EXPECT_TRUE(head.body.empty());
}

}  // namespace
}  // namespace ambrell::hjson
