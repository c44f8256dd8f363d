// The HTTP client: one exchange over a Transport, following redirects the
// way Go's http.Client does, within an optional time limit.
//
// Redirects: at most 10 ("stopped after 10 redirects"); 301, 302 and 303
// turn any method but GET and HEAD into GET without a body; 307 and 308
// keep method and body (the body must be re-openable, otherwise the
// redirect response itself is returned). Authorization, Www-Authenticate,
// Cookie and Cookie2 are sent on only to the original host or its
// subdomains. Errors read `Get "https://x/y": <cause>`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/request.h"
#include "platform/http/transport.h"

namespace platform::http {

// Returned by a CheckRedirect function: stop, and hand back the redirect
// response itself (its body unread) instead of an error.
extern const core::Error kErrUseLastResponse;

// Decides whether to follow a redirect to next; via holds the requests
// made so far, oldest first. May change next (its header, say).
using CheckRedirectFunc = std::function<core::Status(Request& next, std::span<const Request> via)>;

struct Client {
  // Null: DefaultTransport() at the time of each request.
  std::shared_ptr<Transport> transport;
  // Null: follow up to 10 redirects.
  CheckRedirectFunc check_redirect;
  // The limit for the whole exchange, redirects and reading the body
  // included; zero for none.
  std::chrono::nanoseconds timeout{0};

  core::Result<Response> Do(const Request& req) const;

  core::Result<Response> Get(const core::Context& ctx, std::string_view url) const;
  core::Result<Response> Head(const core::Context& ctx, std::string_view url) const;
  core::Result<Response> Post(const core::Context& ctx, std::string_view url, std::string_view content_type,
                              std::string body) const;
};

// The method a redirect with this status turns method into, whether to
// follow it, and whether to send the body again (Go's rules).
struct RedirectDecision {
  std::string method;
  bool follow = false;
  bool include_body = false;
};
RedirectDecision RedirectBehavior(std::string_view method, int status_code, const Request& initial);

// Whether a sensitive header of the first request may be sent on to dest.
bool ShouldCopyHeaderOnRedirect(std::string_view name, const url::URL& initial, const url::URL& dest);

}  // namespace platform::http
