/*
 * Checks the written form byte for byte, the ways a body's length is found, the messages for
 * damaged input, and the date conversions. The tests for reading and dates run tables of inputs
 * through one loop and label failures with the case's name or text. Get supplies the request,
 * whose method decides whether ReadResponse expects a body.
 */
#include "platform/http/wire.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

// The result is dereferenced unchecked, so method has to be one that NewRequest accepts.
Request Get(std::string_view method = "GET") {
  auto r = NewRequest({}, method, "http://x.test/");
  return *r;
}

TEST(WriteResponse, WritesWhatAServerWouldSend) {
  Response head;
  head.status_code = 200;
  head.status = "200 OK";
  head.header.Set("Date", "Tue, 14 Nov 2023 22:13:20 GMT");
  head.header.Set("Cache-Control", "max-age=31536000");
  // With -1 the writer puts Connection: close ahead of the header's own fields, which follow in
  // sorted order: Cache-Control comes before Date although it was set later.
  head.content_length = -1;
  EXPECT_EQ(WriteResponse(head, "{}"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nCache-Control: max-age=31536000\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n{}");

  head.content_length = 2;
  head.header.Set("Content-Length", "999");  // the length comes from content_length only
  EXPECT_EQ(WriteResponse(head, "{}"),
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nCache-Control: max-age=31536000\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n{}");

  // With no status text and no known reason for 299, the writer makes up "status code 299". The
  // zero length is still announced, because this status may have a body.
  Response odd;
  odd.status_code = 299;
  odd.content_length = 0;
  EXPECT_EQ(WriteResponse(odd, ""), "HTTP/1.1 299 status code 299\r\nContent-Length: 0\r\n\r\n");
  // Here the reason comes from StatusText, and the zero length is left out because a 304 has no
  // body.
  Response not_modified;
  not_modified.status_code = 304;
  not_modified.content_length = 0;
  EXPECT_EQ(WriteResponse(not_modified, ""), "HTTP/1.1 304 Not Modified\r\n\r\n");
}

TEST(ReadResponse, DelimitsTheBodyEveryWayHttpDoes) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string method;
    std::string body;
    int64_t length;
  };
  // In "length" the bytes after the third are ignored, while "to the end" keeps the line break as
  // part of the body. The chunked case joins chunks of 3 and A, which is 10, bytes. For "head" the
  // announced 42 is kept although no body follows.
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "GET", "abc", 3},
      {"to the end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc\r\ndef", "GET", "abc\r\ndef", -1},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA;x=1\r\n0123456789\r\n0\r\n\r\n",
       "GET", "abc0123456789", -1},
      {"head", "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", "HEAD", "", 42},
      {"304", "HTTP/1.1 304 Not Modified\r\nEtag: \"x\"\r\n\r\n", "GET", "", 0},
      {"bare newlines", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", "GET", "hi", 2},
  };
  for (const Case& c : cases) {
    auto resp = ReadResponse(c.bytes, Get(c.method));
    ASSERT_TRUE(resp.has_value()) << c.name << ": " << resp.error().Message();
    EXPECT_EQ(*ReadAll(*resp->body), c.body) << c.name;
    EXPECT_EQ(resp->content_length, c.length) << c.name;
  }
  // Blanks around a value are trimmed and names match without regard to case, so both fields are
  // kept under X-Thing and Get returns the first.
  auto resp = ReadResponse("HTTP/1.1 404 Not Found\r\nx-thing:  a b \r\nX-Thing: c\r\n\r\n", Get());
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 404);
  EXPECT_EQ(resp->status, "404 Not Found");
  EXPECT_EQ(resp->proto, "HTTP/1.1");
  EXPECT_EQ(resp->header.Values("X-Thing").size(), 2u);
  EXPECT_EQ(resp->header.Get("X-Thing"), "a b");
}

TEST(ReadResponse, RejectsDamagedBytes) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The cases go from the status line through the header to the body. "unexpected EOF" arises in
  // three ways: a header without its empty line, 5 body bytes where 10 were announced, and a chunk
  // of size 5 holding 2.
  const Case cases[] = {
      {"", "malformed HTTP response: no status line"},
      {"garbage\r\n\r\n", "malformed HTTP response \"garbage\""},
      {"HTTP/x 200 OK\r\n\r\n", "malformed HTTP version \"HTTP/x\""},
      {"HTTP/1.1 2x0 OK\r\n\r\n", "malformed HTTP status code \"2x0\""},
      {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", "malformed MIME header line: no colon"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n", "unexpected EOF"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "unexpected EOF"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "bad Content-Length \"-1\""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "malformed chunked encoding"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto resp = ReadResponse(c.bytes, Get());
    ASSERT_FALSE(resp.has_value()) << c.bytes;
    EXPECT_EQ(resp.error().Message(), c.error) << c.bytes;
  }
}

TEST(HttpDate, WritesAndReadsTheHttpForms) {
  core::Time t = core::Time::Unix(1700000000);
  EXPECT_EQ(HttpDate(t), "Tue, 14 Nov 2023 22:13:20 GMT");
  // All three texts name the same second; the second form has a two-digit year, so 23 must be read
  // as 2023.
  for (std::string_view text :
       {"Tue, 14 Nov 2023 22:13:20 GMT", "Tuesday, 14-Nov-23 22:13:20 GMT", "Tue Nov 14 22:13:20 2023"}) {
    auto parsed = ParseHttpDate(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().Message();
    EXPECT_EQ(parsed->Unix(), 1700000000) << text;
  }
  EXPECT_FALSE(ParseHttpDate("yesterday").has_value());
}

}  // namespace
}  // namespace platform::http
