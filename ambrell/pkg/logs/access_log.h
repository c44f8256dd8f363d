// The access-log layer of the transport chain: one record per request with
// the request, the response, the time until its header arrived and the
// request identifier.
#pragma once

#include <memory>

#include "platform/http/transport.h"
#include "platform/log/logger.h"

namespace ambrell::logs {

namespace core = platform::core;
namespace http = platform::http;
namespace log = platform::log;

class AccessLogRoundTripper final : public http::Transport {
 public:
  // base null: the process-wide default transport at each request.
  AccessLogRoundTripper(log::Logger logger, log::Level level, std::shared_ptr<http::Transport> base = nullptr);
  core::Result<http::Response> RoundTrip(const http::Request& req) override;

  // Records only the responses a response cache served ("X-From-Cache"):
  // for a layer around a cache whose misses go on through a chain that
  // records them itself, so that each request has one record.
  void RecordOnlyCached() { only_cached_ = true; }

 private:
  log::Logger logger_;
  log::Level level_;
  std::shared_ptr<http::Transport> base_;
  bool only_cached_ = false;
};

// Makes access records name the identifier the request-identifier layer put
// in the request's context. The program's start-up step calls it;
// idempotent.
void InstallRequestIDLookup();

}  // namespace ambrell::logs
