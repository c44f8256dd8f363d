// The error value of a failed HTTP exchange.
//
// Every non-2xx response the JSON client receives becomes an Error built
// from the status line, the Retry-After and Content-Type headers and the
// body. Callers never test for this type: they ask the chain for a status
// code (core::StatusCode, or Is below) and for a back-off (core::RetryAfter).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/http/header.h"
#include "platform/http/request.h"
#include "platform/log/logger.h"
#include "platform/url/url.h"
#include "platform/value/value.h"

namespace ambrell::ht {

class Error final : public platform::core::ErrorBase, public platform::log::ObjectMarshaler {
 public:
  Error() = default;
  Error(std::string message, int status_code) : message_(std::move(message)), status_code_(status_code) {}

  std::string Message() const override { return message_; }
  std::vector<platform::core::Error> Unwrap() const override;
  std::optional<int> StatusCode() const override { return status_code_; }
  // The back-off the first Retry-After value asks for, as of now (whole
  // seconds or an HTTP date, http::RetryAfterDelay); zero when none.
  std::optional<std::chrono::nanoseconds> RetryAfter() const override;

  const std::string& message() const { return message_; }
  const platform::core::Error& wrapped() const { return wrapped_; }
  int status_code() const { return status_code_; }
  const platform::http::Header& header() const { return header_; }
  const std::optional<platform::url::URL>& request_url() const { return request_url_; }

  void set_message(std::string m) { message_ = std::move(m); }
  void set_wrapped(platform::core::Error e) { wrapped_ = std::move(e); }
  void set_status_code(int c) { status_code_ = c; }
  platform::http::Header& mutable_header() { return header_; }
  void set_request_url(platform::url::URL u) { request_url_ = std::move(u); }

  // {"error": message}.
  std::string MarshalJSON() const;
  // Takes the message from a JSON error document (see ReadJSONMessage);
  // other fields stay as they are.
  platform::core::Status UnmarshalJSON(std::string_view body);
  // The message becomes the text with surrounding white space removed.
  void UnmarshalText(std::string_view text);
  // The object the structured logger writes for this error: error, wrapped
  // (when there is a cause, as the logger writes that error), status and
  // requestURL (when known).
  void MarshalLogObject(platform::log::Fields& f) const override;

 private:
  std::string message_;
  platform::core::Error wrapped_;
  int status_code_ = 0;
  platform::http::Header header_;
  std::optional<platform::url::URL> request_url_;
};

// Reads the rest of the response body (keeping what was read when reading
// fails), closes it, and builds the Error from the response and those bytes.
platform::core::Error UnmarshalError(platform::http::Response& resp);

// The Error of a response whose body has been read already.
platform::core::Error UnmarshalErrorBuffered(const platform::http::Response& resp, std::string_view body);

// Whether the first error in the chain that answers a status code answers
// status; errors further down are not consulted.
bool Is(const platform::core::Error& err, int status);

// The media type of an error body: the Content-Type, else a guess from the
// body itself; parameters dropped and type lower-cased when it parses.
std::string ErrorBodyMediaType(const platform::http::Header& header, std::string_view body);

// The type a WHATWG sniff gives the leading bytes of a body, with
// parameters ("text/plain; charset=utf-8").
std::string DetectContentType(std::string_view data);

// The media type of a Content-Type value: type/subtype lower-cased,
// parameters dropped; fails when it is not a valid media type.
platform::core::Result<std::string> ParseMediaType(std::string_view value);

}  // namespace ambrell::ht
