/*
 * Checks the test-case client against a fake HTTP server, and a few parsing helpers by calling
 * them directly. The server-backed tests register canned answers through Answer, run the API
 * functions with a client aimed at the fake, then compare decoded items, exact error texts or the
 * requests the fake recorded. The upload test builds a request without sending it and takes its
 * multipart body apart, unpacking the gzip part with zlib. The last two tests need no server: they
 * feed JSON documents and media types straight to the decoding functions.
 */
#include "pkg/veltrane/perftest/client.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "pkg/veltrane/perftest/test_cases.h"
#include "platform/http/testkit/fake_server.h"

namespace veltrane::perftest {
namespace {

namespace http = platform::http;
using platform::core::Background;

class ClientTest : public ::testing::Test {
 protected:
  // Start gives something that tests true on failure, hence ASSERT_FALSE. A fatal failure in SetUp
  // makes gtest skip the test body, so no test runs against a server that never started.
  void SetUp() override { ASSERT_FALSE(fake_.Start()); }
  Client client() const { return Client(fake_.URL(), http::Client{}); }
  void Answer(std::string method, std::string path, int status, std::string content_type, std::string body) {
    http::Header h;
    // An empty content_type leaves the header out altogether instead of registering an empty
    // value.
    if (!content_type.empty()) h.Set("Content-Type", content_type);
    fake_.On(std::move(method), std::move(path), {.status = status, .header = h, .body = std::move(body)});
  }
  http::testkit::FakeServer fake_;
};

TEST_F(ClientTest, FailureErrorsByStatusAndMediaType) {
  // The body is a well-formed error payload, yet the expected text ignores it: a 401 is reported
  // by its status alone.
  Answer("GET", "/v2/test_cases/unauthorized", 401, "application/json", R"({"meta":{"message":"x"}})");
  Answer("GET", "/v2/test_cases/html", 500, "text/html", "<html>");
  // A vendor JSON type with a charset parameter must still be parsed as an API error payload.
  Answer("GET", "/v2/test_cases/payload", 422, "application/vnd.api+json; charset=utf-8",
         R"({"meta":{"message":"invalid"},"errors":[{"code":"E0","detail":"a"},{"code":"E1","title":"b"}]})");
  Answer("GET", "/v2/test_cases/garbled", 422, "application/json", "not json");
  // A 200 is not enough for success; the media type has to fit as well.
  Answer("GET", "/v2/test_cases/wrong-type", 200, "text/plain", "{}");
  struct Case {
    std::string ref, message;
  } cases[] = {
      {"unauthorized", "received status code 401"},
      {"html", "unexpected response status code: 500 with content-type 'text/html'"},
      {"payload", "api error: invalid (errors: 2)"},
      {"wrong-type", "unexpected response status code: 200 with content-type 'text/plain'"},
  };
  for (const Case& c : cases) {
    auto got = GetTestCase(client(), Background(), c.ref);
    ASSERT_FALSE(got) << c.ref;
    EXPECT_EQ(got.error().Message(), c.message) << c.ref;
  }
  // Callers can recognise a 401 by comparing with the shared error, without looking at its text.
  EXPECT_TRUE(GetTestCase(client(), Background(), "unauthorized").error() == UnauthorizedError());
  // No Content-Type at all: the quotes stay empty.
  http::Response bare;
  bare.status_code = 500;
  bare.body = std::make_unique<http::BytesReader>("oops");
  EXPECT_EQ(UnmarshalGenericAPIResponseIntoError(bare).Message(),
            "unexpected response status code: 500 with content-type ''");
  auto garbled = GetTestCase(client(), Background(), "garbled");
  ASSERT_FALSE(garbled);
  // Only the prefix is compared, because the rest of the message comes from the JSON parser.
  EXPECT_TRUE(garbled.error().Message().starts_with("received 422 response, but failed to parse response payload: "))
      << garbled.error().Message();
  platform::core::Error payload = GetTestCase(client(), Background(), "payload").error();
  // As finds the typed Error behind the general one, which gives access to the payload. Detail 0
  // has code E0, so its formatted text is its detail, "a".
  const auto* api = platform::core::As<Error>(payload);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->payload().errors.at(0).formatted_error, "a");
}

TEST_F(ClientTest, ReferencesAreOneSegmentAndDotSegmentsAreRefused) {
  Answer("GET", "/v2/test_cases/", 200, "application/json", R"({"data":[]})");
  auto items = ListTestCases(client(), Background(), "everything");
  ASSERT_TRUE(items) << items.error().Message();
  EXPECT_TRUE(items->empty());
  ASSERT_TRUE(ListTestCases(client(), Background(), "archived"));
  (void)GetTestCase(client(), Background(), "team/a b:c");
  // The last call has no registered answer and its result is dropped; only the request it sent
  // matters here.
  auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // "everything" adds no filter but leaves the bare question mark, while "archived" turns into
  // only=archived.
  EXPECT_EQ(requests[0].target, "/v2/test_cases/?");
  EXPECT_EQ(requests[1].target, "/v2/test_cases/?only=archived");
  // The slash and the space are escaped and the colon is kept, so the whole reference stays one
  // path segment.
  EXPECT_EQ(requests[2].target, "/v2/test_cases/team%2Fa%20b:c");
  EXPECT_EQ(requests[2].header.Get("Accept"), "application/json");
  for (const char* ref : {".", "..", ""}) {
    EXPECT_FALSE(GetTestCase(client(), Background(), ref)) << ref;
    EXPECT_FALSE(DownloadTestCaseJS(client(), Background(), ref)) << ref;
  }
  // Still three requests: the dot segments and the empty reference were refused before anything
  // was sent.
  EXPECT_EQ(fake_.RequestCount(), 3u);
}

// Unpacks a complete gzip stream in one call. The output must fit the 1 MiB buffer, or inflate
// does not reach Z_STREAM_END and the expectation fails.
std::string Gunzip(std::string_view data) {
  z_stream z{};
  // For zlib, 31 is the largest window, 15, plus 16, which selects the gzip wrapper in place of
  // the zlib one.
  inflateInit2(&z, 31);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  // avail_out now holds the unused space. For the 18 bytes of the test script, 1048576 - 1048558
  // leaves 18.
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

TEST_F(ClientTest, MultipartUploadPutsTheGzipFileFirstAndEscapesNames) {
  std::istringstream content("export default 1;\n");
  auto req = FileUploadRequest(Background(), fake_.URL() + "/v2/x", "POST", {{"we\\ird", {"1", "2"}}},
                               {"file[def]", "a\"b.js", "application/javascript", &content});
  ASSERT_TRUE(req) << req.error().Message();
  std::string type(req->header.Get("Content-Type"));
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  std::string boundary = type.substr(type.find('=') + 1);
  auto body = http::ReadAll(*req->body);
  ASSERT_TRUE(body);
  // The announced length must match the encoded body, with the gzip data and the multipart framing
  // counted in.
  EXPECT_EQ(static_cast<size_t>(req->content_length), body->size());
  std::string head = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file[def]\"; filename=\"a\\\"b.js\"\r\n"
                     "Content-Encoding: gzip\r\nContent-Type: application/javascript\r\n\r\n";
  ASSERT_TRUE(body->starts_with(head)) << *body;
  // The search starts after the part's headers and finds the boundary that closes the file part;
  // everything between is gzip data.
  size_t end = body->find("\r\n--" + boundary, head.size());
  EXPECT_EQ(Gunzip(std::string_view(*body).substr(head.size(), end - head.size())), "export default 1;\n");
  std::string rest = body->substr(end);
  // The field's two values become two parts under the same name, in their given order, and the
  // backslash in that name is doubled.
  EXPECT_EQ(rest, "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"we\\\\ird\"\r\n\r\n1" + "\r\n--" +
                      boundary + "\r\nContent-Disposition: form-data; name=\"we\\\\ird\"\r\n\r\n2" + "\r\n--" +
                      boundary + "--\r\n");
}

TEST_F(ClientTest, CreateAcceptsOnlyItsStatusesAndReadsWarnings) {
  // Two meta objects are in play: the warnings sit inside data, the message beside it, and both
  // end up in item.meta.
  Answer("PATCH", "/v2/test_cases/demo", 200, "application/json",
         R"({"data":{"type":"test_cases","id":"42","attributes":{"name":"demo","description":"d",
             "created_at":"2026-01-02T03:04:05Z"},"links":{"self":"s","self_web":"w"},
             "meta":{"warnings":[{"code":"E0","detail":"careful"},{"title":"t","detail":"x"}]}},
             "meta":{"message":"Test case updated"}})");
  Answer("POST", "/v2/test_cases/", 202, "application/json", R"({})");
  std::istringstream def("x");
  // With update left at its default, the call gets the PATCH answer registered under the name
  // "demo".
  auto answer =
      CreateOrUpdateTestCase(client(), Background(), {.name = "demo", .file_name = "demo.js", .definition = &def});
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->item.id, "42");
  EXPECT_EQ(answer->item.meta.message, "Test case updated");
  ASSERT_EQ(answer->item.meta.warnings->size(), 2u);
  EXPECT_EQ((*answer->item.meta.warnings)[0].formatted_error, "careful");
  // This warning has a title but neither code nor pointer, so its formatted text is the plain
  // detail.
  EXPECT_EQ((*answer->item.meta.warnings)[1].formatted_error, "x");
  EXPECT_EQ(answer->item.links.self_web, "w");
  ASSERT_TRUE(answer->item.created_at);
  std::istringstream def2("x");
  auto strict = CreateOrUpdateTestCase(client(), Background(),
                                       {.name = "demo", .file_name = "demo.js", .definition = &def2, .update = false});
  ASSERT_FALSE(strict);
  // With update = false the POST answer applies, and its 202 is not accepted. The body {} carries
  // no message, so the error falls back to the status text.
  EXPECT_EQ(strict.error().Message(), "api error: 202 Accepted");
}

TEST(DocumentTest, RefusesWhatItCannotRead) {
  // The entries cover a foreign resource type, a list where one resource is expected, values of
  // the wrong JSON kind, an unreadable time and text that is not JSON.
  const char* bad[] = {
      R"({"data":{"type":"test_runs","id":"1"}})",
      R"({"data":[{"type":"test_cases","id":"1"}]})",
      R"({"data":{"type":"test_cases","id":"1","links":{"self":3}}})",
      R"({"data":{"type":"test_cases","id":"1","meta":{"warnings":{}}}})",
      R"({"data":{"type":"test_cases","id":"1","meta":{"warnings":[{"code":5}]}}})",
      R"({"data":{"type":"test_cases","id":"1","attributes":{"name":5}}})",
      R"({"data":{"type":"test_cases","id":"1","attributes":{"created_at":"yesterday"}}})",
      R"({"data":{"type":"test_cases","id":"1"},"meta":{"message":1}})",
      "not json",
  };
  for (const char* body : bad) EXPECT_FALSE(UnmarshalTestCase(body)) << body;
  EXPECT_FALSE(UnmarshalTestCaseList(R"({"data":[1]})"));
  EXPECT_EQ(UnmarshalTestCaseList(R"({"data":[1]})").error().Message(), "type assertion failed");
  auto none = UnmarshalTestCase(R"({"data":{"type":"test_cases","id":"1"}})");
  ASSERT_TRUE(none);
  // A resource without meta is valid and leaves the field unset.
  EXPECT_FALSE(none->meta);
}

TEST(SuccessTestsTest, MediaTypes) {
  // Letter case and parameters do not matter, but the type must match in full: application/json+x
  // is refused, as are empty and malformed values.
  EXPECT_TRUE(IsCompatibleContentType("Application/JSON; charset=utf-8", {"application/json"}));
  EXPECT_FALSE(IsCompatibleContentType("", {"application/json"}));
  EXPECT_FALSE(IsCompatibleContentType("application/json+x", {"application/json"}));
  EXPECT_FALSE(IsCompatibleContentType("not a type", {"application/json"}));
}

}  // namespace
}  // namespace veltrane::perftest
