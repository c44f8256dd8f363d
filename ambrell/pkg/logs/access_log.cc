/*
 * Sends a request through the next transport, times it and writes one access record, then hands
 * the result back unchanged, be it a response or an error. The record takes its request identifier
 * from the request's context through a lookup that InstallRequestIDLookup registers once for the
 * whole process.
 */
#include "ambrell/pkg/logs/access_log.h"

#include <chrono>
#include <mutex>

#include "ambrell/pkg/middleware/request_id.h"
#include "ravenlog/access_log.h"

namespace ambrell::logs {
void InstallRequestIDLookup() {
  // The flag lets any number of callers, on any threads, register the lookup just once.
  static std::once_flag once;
  std::call_once(once, [] {
    ravenlog::SetRequestIDLookup([](const http::Request& req) { return middleware::IDFromContext(req.context); });
  });
}

AccessLogRoundTripper::AccessLogRoundTripper(log::Logger logger, log::Level level,
                                             std::shared_ptr<http::Transport> base)
    : logger_(std::move(logger)), level_(level), base_(std::move(base)) {}

core::Result<http::Response> AccessLogRoundTripper::RoundTrip(const http::Request& req) {
  auto start = std::chrono::steady_clock::now();
  std::shared_ptr<http::Transport> base = base_ ? base_ : http::DefaultTransport();
  core::Result<http::Response> resp = base->RoundTrip(req);
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // With only_cached_ set, failures and responses without the cache's header return before a
  // record is built.
  if (only_cached_ && (!resp || resp->header.Get("X-From-Cache").empty())) return resp;
  core::Error err = resp ? core::Error() : resp.error();
  // The outcome picks the level: a failure is written at error level with its error attached,
  // anything else at the level given to the constructor.
  auto record = ravenlog::HTTPClientAccessLog([this](const core::Error& e) {
    if (!e) return logger_.At(level_);
    log::Event event = logger_.Error();
    event.Err(e);
    return event;
  });
  // A password in the URL is a credential: the record shows it masked.
  if (req.url.user && req.url.user->PasswordSet()) {
    // The request has already gone out with its real password; only this copy, made for the
    // record, is changed.
    http::Request shown = req.Clone();
    shown.url.user = platform::url::Userinfo::UserPassword(req.url.user->Username(), "xxxxx");
    record(shown, resp ? &*resp : nullptr, err, elapsed);
    return resp;
  }
  record(req, resp ? &*resp : nullptr, err, elapsed);
  return resp;
}

}  // namespace ambrell::logs
