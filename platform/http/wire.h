// Responses in HTTP/1.1 wire form, as the response cache keeps them.
//
// WriteResponse gives the bytes a server would send; ReadResponse reads
// such bytes back, the body delimited by Content-Length, chunked coding, or
// the end of the bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/time.h"
#include "platform/http/request.h"

namespace platform::http {

// The status line, the header and body of head. The length announced is
// head.content_length; -1 announces none and marks the end by closing the
// connection ("Connection: close"). Header fields are written sorted.
std::string WriteResponse(const Response& head, std::string_view body);

// The response in bytes, as an answer to req (a HEAD answer has no body).
core::Result<Response> ReadResponse(std::string_view bytes, const Request& req);

// t in HTTP's date format
// ("Mon, 02 Jan 2006 15:04:05 GMT").
std::string HttpDate(const core::Time& t);
// Reads the three date formats HTTP allows (RFC 1123, RFC 850, ANSI C).
core::Result<core::Time> ParseHttpDate(std::string_view text);

}  // namespace platform::http
