/*
 * Checks how responses built in memory turn into error values, and what those values answer
 * afterwards. Most tests pass a made-up status, headers and body to UnmarshalErrorBuffered and
 * then ask the resulting chain for its message, status code or back-off. AsHt reaches the concrete
 * type where a test needs the recorded header, cause or request URL. The last two tests cover
 * reading from a body stream and the media type functions on their own.
 */
#include "ambrell/pkg/ht/error.h"

#include <gtest/gtest.h>

#include "platform/http/reader.h"
#include "platform/http/wire.h"

namespace ambrell::ht {
namespace {

namespace core = platform::core;
namespace http = platform::http;
using namespace std::chrono_literals;

// The request and the body keep their defaults, so an error built from this has no request URL
// unless the test sets one.
http::Response MakeResponse(int code, std::string status, http::Header header = {}) {
  http::Response r;
  r.status_code = code;
  r.status = std::move(status);
  r.header = std::move(header);
  return r;
}

// A failed EXPECT does not stop the test, so a missing Error is reported and an empty static one
// is returned in its place; the caller can go on without a null dereference.
const Error& AsHt(const core::Error& err) {
  const Error* e = core::As<Error>(err);
  EXPECT_NE(e, nullptr);
  static Error empty;
  return e ? *e : empty;
}

TEST(ErrorTest, TooManyRequestsCarriesStatusAndBackOff) {
  core::Error err = UnmarshalErrorBuffered(MakeResponse(429, "429 Too Many Requests", {{"Retry-After", "30"}}), "");
  EXPECT_EQ(err.Message(), "Too Many Requests");
  EXPECT_EQ(core::StatusCode(err), 429);
  EXPECT_EQ(core::RetryAfter(err), std::chrono::nanoseconds(30s));
  // Wrapping keeps both answers reachable.
  core::Error wrapped = core::Wrap(err, "listing clusters");
  EXPECT_EQ(core::StatusCode(wrapped), 429);
  EXPECT_EQ(core::RetryAfter(wrapped), std::chrono::nanoseconds(30s));
}

TEST(ErrorTest, RetryAfterOtherThanPositiveSecondsIsNoBackOff) {
  // A past date, zero, a negative number, trailing letters and a fraction each give a delay of
  // zero. The comparison below also demands that an answer is present, since an optional without a
  // value does not equal zero. The empty string stands for a response without the header.
  for (const char* value : {"Wed, 21 Oct 2015 07:28:00 GMT", "0", "-5", "", "12x", "1.5"}) {
    http::Header h;
    if (*value) h.Set("Retry-After", value);
    core::Error err = UnmarshalErrorBuffered(MakeResponse(503, "503 Service Unavailable", h), "");
    EXPECT_EQ(core::RetryAfter(err), std::chrono::nanoseconds(0)) << value;
  }
  // This many seconds does not fit into a 64-bit count of nanoseconds, so the delay is held at the
  // maximum instead of wrapping round.
  core::Error huge = UnmarshalErrorBuffered(
      MakeResponse(503, "503 Service Unavailable", {{"Retry-After", "9223372036854775807"}}), "");
  EXPECT_EQ(core::RetryAfter(huge), std::chrono::nanoseconds::max());
}

TEST(ErrorTest, RetryAfterAsAComingDateIsTheTimeUntilThen) {
  // The date carries whole seconds and the clock moves on before the delay is read, so the result
  // may fall somewhat short of ten minutes; the test allows a range.
  const std::string date = http::HttpDate(core::Now() + core::Duration(10min));
  core::Error err = UnmarshalErrorBuffered(MakeResponse(503, "503 Service Unavailable", {{"Retry-After", date}}), "");
  auto delay = core::RetryAfter(err);
  ASSERT_TRUE(delay);
  EXPECT_GT(*delay, std::chrono::nanoseconds(9min));
  EXPECT_LE(*delay, std::chrono::nanoseconds(10min));
}

TEST(ErrorTest, MessageFromBody) {
  struct Case {
    const char* name;
    int code;
    const char* status;
    const char* content_type;  // "" for none
    const char* body;
    const char* message;
    const char* recorded_type;  // "" when no Content-Type is recorded
  };
  // The cases follow the choices made for a body: the type comes from the header or is guessed,
  // then a text or a JSON object may replace the status text. Where the recorded type is empty,
  // the body was empty or of a type that is not read, and the message is still the status text.
  const Case cases[] = {
      {"json without type, description wins", 400, "400 Bad Request", "",
       R"({"error":"invalid_grant","error_description":"code expired"})", "code expired", "application/json"},
      {"numeric status keeps status text", 400, "400 Bad Request", "application/json", R"({"status":400})",
       "Bad Request", "application/json"},
      {"key order of preference", 500, "500 Internal Server Error", "application/json",
       R"({"reason":"r","message":"m"})", "m", "application/json"},
      {"null body holds no key", 500, "500 Internal Server Error", "application/json", "null", "Internal Server Error",
       "application/json"},
      {"charset parameter", 409, "409 Conflict", "application/json; charset=utf-8", R"({"error":"taken"})", "taken",
       "application/json"},
      {"upper-case type", 409, "409 Conflict", "Application/JSON", R"({"error":"taken"})", "taken", "application/json"},
      {"plain text trimmed", 401, "401 Unauthorized", "text/plain", "  no Bearer token \n", "no Bearer token",
       "text/plain"},
      {"sniffed plain text", 401, "401 Unauthorized", "", "  no Bearer token \n", "no Bearer token", "text/plain"},
      {"problem detail is not read", 422, "422 Unprocessable Entity", "application/problem+json", R"({"error":"x"})",
       "Unprocessable Entity", ""},
      {"html is not read", 502, "502 Bad Gateway", "", "<html><body>bad</body></html>", "Bad Gateway", ""},
      {"status text without code stays whole", 418, "I'm a teapot", "", "", "I'm a teapot", ""},
  };
  for (const Case& c : cases) {
    http::Header h;
    if (*c.content_type) h.Set("Content-Type", c.content_type);
    core::Error err = UnmarshalErrorBuffered(MakeResponse(c.code, c.status, h), c.body);
    EXPECT_EQ(err.Message(), c.message) << c.name;
    EXPECT_EQ(core::StatusCode(err), c.code) << c.name;
    EXPECT_EQ(AsHt(err).header().Get("Content-Type"), c.recorded_type) << c.name;
    // A number under a known key and a null document are no failures either, so neither leaves a
    // cause behind.
    EXPECT_FALSE(AsHt(err).wrapped()) << c.name;
  }
}

TEST(ErrorTest, JsonBodyThatIsNotAnObjectKeepsReaderFailureAsCause) {
  // The three bodies fail in two places: "{broken" does not parse, while the list and the string
  // parse but are no objects. The Content-Type is given because "[1,2]" without it would be
  // sniffed as plain text.
  for (const char* body : {"[1,2]", "{broken", "\"text\""}) {
    core::Error err =
        UnmarshalErrorBuffered(MakeResponse(400, "400 Bad Request", {{"Content-Type", "application/json"}}), body);
    EXPECT_EQ(err.Message(), "Failed to unmarshal JSON error response") << body;
    EXPECT_TRUE(AsHt(err).wrapped()) << body;
    EXPECT_EQ(core::StatusCode(err), 400) << body;
  }
}

TEST(ErrorTest, IsStopsAtFirstStatus) {
  core::Error inner = UnmarshalErrorBuffered(MakeResponse(400, "400 Bad Request"), "");
  // The chain is a text layer over 404 over 400. The search ends at 404, so asking for 400 is
  // false although the inner error carries it.
  auto outer = std::make_shared<Error>("Not Found", 404);
  outer->set_wrapped(inner);
  core::Error err = core::Wrap(core::Error(outer), "fetching");
  EXPECT_TRUE(Is(err, 404));
  EXPECT_FALSE(Is(err, 400));
  // A plain error and an empty one answer no status code at all, which counts as no match.
  EXPECT_FALSE(Is(core::New("plain"), 404));
  EXPECT_FALSE(Is(core::Error(), 404));
}

TEST(ErrorTest, RequestURLJsonAndLogForms) {
  http::Response resp = MakeResponse(404, "404 Not Found");
  auto u = platform::url::Parse("https://api.example.test/v1/clusters/x");
  ASSERT_TRUE(u);
  resp.request.url = *u;
  core::Error err = UnmarshalErrorBuffered(resp, "");
  const Error& e = AsHt(err);
  ASSERT_TRUE(e.request_url());
  EXPECT_EQ(e.request_url()->String(), "https://api.example.test/v1/clusters/x");
  EXPECT_EQ(e.MarshalJSON(), R"({"error":"Not Found"})");

  // Logged as an error, it is its object, not its text.
  auto logged = [](const core::Error& err) {
    auto out = std::make_shared<platform::log::StringWriter>();
    platform::log::Logger(out).Log().Err(err).Send();
    return out->Text();
  };
  EXPECT_EQ(logged(err),
            R"({"error":{"error":"Not Found","status":404,"requestURL":"https://api.example.test/v1/clusters/x"}})"
            "\n");
  Error round;
  // A false status means success. The message survives the round trip because MarshalJSON writes
  // it under "error", one of the keys UnmarshalJSON looks for.
  ASSERT_FALSE(round.UnmarshalJSON(e.MarshalJSON()));
  EXPECT_EQ(round.message(), "Not Found");
  round.UnmarshalText("  spaced\t");
  EXPECT_EQ(round.message(), "spaced");

  // The cause here is a plain error, so the log shows it as a string between the message and the
  // status. No request URL was set, and the field is left out.
  core::Error bad =
      UnmarshalErrorBuffered(MakeResponse(400, "400 Bad Request", {{"Content-Type", "application/json"}}), "[]");
  EXPECT_EQ(logged(bad), R"({"error":{"error":"Failed to unmarshal JSON error response","wrapped":")" +
                             AsHt(bad).wrapped().Message() + R"(","status":400}})" + "\n");
  // A cause that is itself an HTTP error value nests as its object.
  auto outer = std::make_shared<Error>("gateway", 502);
  outer->set_wrapped(UnmarshalErrorBuffered(MakeResponse(503, "503 Service Unavailable"), ""));
  EXPECT_EQ(logged(core::Error(outer)),
            R"({"error":{"error":"gateway","wrapped":{"error":"Service Unavailable","status":503},"status":502}})"
            "\n");
}

TEST(ErrorTest, UnmarshalErrorReadsAndClosesBody) {
  http::Response resp = MakeResponse(403, "403 Forbidden", {{"Content-Type", "text/plain"}});
  resp.body = std::make_unique<http::BytesReader>(std::string("denied\n"));
  core::Error err = UnmarshalError(resp);
  EXPECT_EQ(err.Message(), "denied");
  // The reader is released once it is drained, which leaves the pointer null.
  EXPECT_EQ(resp.body, nullptr);
}

TEST(MediaTypeTest, ParseAndSniff) {
  EXPECT_EQ(ParseMediaType("Text/HTML; charset=\"utf-8\""), "text/html");
  EXPECT_FALSE(ParseMediaType("/json"));
  EXPECT_FALSE(ParseMediaType("text/plain; =x"));
  EXPECT_EQ(DetectContentType("hello"), "text/plain; charset=utf-8");
  // The length is given because a view made from the literal alone would end at the leading zero
  // byte and be empty, and empty data is sniffed as plain text.
  EXPECT_EQ(DetectContentType(std::string_view("\x00\x01", 2)), "application/octet-stream");
  EXPECT_EQ(DetectContentType("  <?xml version=\"1.0\"?>"), "text/xml; charset=utf-8");
  EXPECT_EQ(DetectContentType("<!doctype html>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("%PDF-1.4"), "application/pdf");
}

}  // namespace
}  // namespace ambrell::ht
