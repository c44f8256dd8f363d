/*
 * Performs single HTTP exchanges for the service client and turns rejected responses into typed
 * errors. Do does not look at the status code: a 404 comes back as an ordinary Exchange, and the
 * caller decides whether to hand its response and body to NewError. AsError and IsErrorType then
 * recover that Error from the general error type, even when it has been wrapped.
 */
#include "benchvale-sdk/pkg/api/client.h"

#include <chrono>

#include "platform/core/format.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/http/retry_after.h"
#include "platform/json/reader.h"

namespace benchvale_sdk::api {

namespace core = platform::core;
namespace http = platform::http;

const Error* AsError(const core::Error& err) { return core::As<Error>(err); }

bool IsErrorType(const core::Error& err, std::string_view type) {
  const Error* e = AsError(err);
  return e && e->type == type;
}

namespace {

class HTTPClient final : public Client {
 public:
  HTTPClient(platform::url::URL base, std::shared_ptr<http::Transport> transport) : base_(std::move(base)) {
    client_.transport = std::move(transport);
    client_.timeout = std::chrono::seconds(10);
  }

  core::Result<Exchange> Do(const core::Context& ctx, const http::Request& req) const override {
    // The caller's request is const and may be used again, so the context is set on a copy.
    http::Request r = req.Clone();
    r.context = ctx;
    auto resp = client_.Do(r);
    if (!resp) return core::Fail(resp.error());
    Exchange out;
    out.response = std::move(*resp);
    // The body is read under the same limit and context as the exchange,
    // so a cancellation or the time-out interrupts a long read too.
    auto body = http::ReadAll(*out.response.body);
    // The stream is dropped before the read's result is checked, so it is released on failure too.
    // In the returned Exchange the response therefore has no body stream; the text is in out.body.
    out.response.body.reset();
    if (!body) return core::Fail(body.error());
    out.body = std::move(*body);
    // A context that ended during the exchange fails the call even if the body was read
    // completely.
    if (ctx.Err()) return core::Fail(ctx.Err());
    return out;
  }

  // Resolution follows the base path's last slash: "v1/x" gives "/app/v1/x" against "/app/", but
  // "/v1/x" against "/app".
  core::Result<platform::url::URL> URL(std::string_view ref) const override { return base_.Parse(ref); }

 private:
  platform::url::URL base_;
  http::Client client_;
};

// The error document of the service: {"error": "message"}.
struct ErrorDocument {
  std::string error;
};

// The pointer argument is never read; its type alone selects this overload.
const platform::value::RecordType& DescribeRecord(const ErrorDocument*) {
  static const platform::value::RecordType type = platform::value::RecordBuilder<ErrorDocument>("api.ErrorDocument")
                                                      .Field("Error", &ErrorDocument::error, R"(json:"error")")
                                                      .Build();
  return type;
}

}  // namespace

core::Result<std::shared_ptr<const Client>> NewClient(std::string_view address,
                                                      std::shared_ptr<http::Transport> transport) {
  auto base = platform::url::Parse(address);
  if (!base) return core::Fail(base.error());
  return std::shared_ptr<const Client>(std::make_shared<HTTPClient>(std::move(*base), std::move(transport)));
}

// The message is chosen in a fixed order: the service's own text, then the defaults for 401 and
// 404, then those for the type. A 404 of type "trial-not-found" without a text thus reads "not
// found: " and the URL, not "trial not found".
core::Error NewError(std::string_view type, const http::Response& response, std::string_view body) {
  auto e = std::make_shared<Error>();
  e->type = std::string(type);
  if (response.header.Get("Content-Type") == "application/json") {
    ErrorDocument doc;
    // A body that is no error document leaves the default message.
    if (!platform::json::Unmarshal(body, doc)) e->message = doc.error;
  }
  e->location = response.request.url.String();
  if (response.status_code == 503 || response.status_code == 429) {
    auto delay = http::RetryAfterDelay(response.header.Get("Retry-After"), core::Now());
    // Rounding up keeps a retry from coming too early: 1.2 seconds become 2. A delay of zero or
    // less leaves retry_after unset.
    if (delay > std::chrono::nanoseconds(0)) e->retry_after = std::chrono::ceil<std::chrono::seconds>(delay);
  }
  // Also reached when the document decoded well but its "error" was an empty string.
  if (e->message.empty()) {
    if (response.status_code == 401) {
      e->message = "unauthorized";
    } else if (response.status_code == 404) {
      e->message = "not found: " + e->location;
    } else if (e->type == kErrUnexpected) {
      e->message = core::Sprintf("unexpected server response (%s)", http::StatusText(response.status_code));
    } else {
      e->message = e->type;
      // The type doubles as the text: "experiment-not-found" reads "experiment not found". Only
      // the copy changes, so IsErrorType still matches the dashed form.
      for (char& c : e->message) {
        if (c == '-') c = ' ';
      }
    }
  }
  return core::Error(std::move(e));
}

}  // namespace benchvale_sdk::api
