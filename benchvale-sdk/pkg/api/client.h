// The transport layer of the experiments service client: a Client that
// resolves service URLs against a base address and performs one request,
// and the Error every failed service call returns.
//
//   auto c = NewClient("https://api.example/", cli.Transport());
//   auto u = (*c)->URL("v1/experiments/");                  // absolute URL
//   auto exchange = (*c)->Do(ctx, request);                  // response and body
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/http/request.h"
#include "platform/http/transport.h"
#include "platform/url/url.h"

namespace benchvale_sdk::api {

// The kind of a failed service call ("unauthorized", "unexpected",
// "experiment-not-found", "trial-not-found", ...).
using ErrorType = std::string;

inline constexpr std::string_view kErrUnauthorized = "unauthorized";
inline constexpr std::string_view kErrUnexpected = "unexpected";

class Error final : public platform::core::ErrorBase {
 public:
  ErrorType type;
  std::string message;
  std::optional<std::chrono::seconds> retry_after;
  // The URL of the request that failed.
  std::string location;

  std::string Message() const override { return message; }
  std::optional<std::chrono::nanoseconds> RetryAfter() const override {
    if (!retry_after) return std::nullopt;
    return *retry_after;
  }
};

// The Error of a call, when err is (or wraps) one.
const Error* AsError(const platform::core::Error& err);
// Whether err is (or wraps) an Error of the type.
bool IsErrorType(const platform::core::Error& err, std::string_view type);

// One exchange: the response (its body consumed) and the complete body.
struct Exchange {
  platform::http::Response response;
  std::string body;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual platform::core::Result<Exchange> Do(const platform::core::Context& ctx,
                                              const platform::http::Request& req) const = 0;
  // The reference resolved against the base address (RFC 3986).
  virtual platform::core::Result<platform::url::URL> URL(std::string_view ref) const = 0;
};

// A client over the transport (the platform's default when null) with a
// 10-second limit on each whole exchange; a malformed address fails.
platform::core::Result<std::shared_ptr<const Client>> NewClient(
    std::string_view address, std::shared_ptr<platform::http::Transport> transport = nullptr);

// The Error of a response the operation does not accept: the message of a
// JSON error document, else a default for the status and type.
platform::core::Error NewError(std::string_view type, const platform::http::Response& response, std::string_view body);

}  // namespace benchvale_sdk::api
