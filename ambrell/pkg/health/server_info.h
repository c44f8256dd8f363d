// One health probe: the HTTP exchange to make with a server and the status
// code a healthy server answers with. The prober (connection_checker.h)
// runs it; the service profile (servers.h) builds one per named server.
#pragma once

#include <string>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/http/header.h"
#include "platform/http/request.h"
#include "platform/url/url.h"
#include "platform/value/record.h"

namespace ambrell::health {

// The status a server answered with differs from the one expected; the
// cause is the HTTP error read from the answer.
class IncorrectStatusCodeError final : public platform::core::ErrorBase {
 public:
  IncorrectStatusCodeError(int expected, int actual, platform::core::Error cause)
      : expected_(expected), actual_(actual), cause_(std::move(cause)) {}
  // "expected status %d but got %d", then ": " and the cause's text.
  std::string Message() const override;
  std::vector<platform::core::Error> Unwrap() const override;

  int Expected() const { return expected_; }
  int Actual() const { return actual_; }

 private:
  int expected_;
  int actual_;
  platform::core::Error cause_;
};

struct ServerInfo {
  std::string method;
  platform::url::URL url;
  // Each entry replaces any field of that name on the request.
  platform::http::Header header;
  // Empty: no body.
  std::string body;
  int status_code = 0;
  // The request carries a secret (a client secret in the body): it may be
  // sent only where secrets may go.
  bool secret = false;

  // NewRequestWithContext with the background context.
  platform::core::Result<platform::http::Request> NewRequest() const;
  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx) const;
  // None when the response has the expected status; else an
  // IncorrectStatusCodeError whose cause is read from response and body.
  platform::core::Status CheckResponse(const platform::http::Response& resp, std::string_view body) const;
};

// Templates see Method, URL (with Hostname, Port and String), Header, Body,
// StatusCode and NewRequest, whose result shows Method, URL and Proto.
const platform::value::RecordType& DescribeRecord(const ServerInfo*);

}  // namespace ambrell::health
