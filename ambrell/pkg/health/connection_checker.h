// The prober of health probes: runs one probe (server_info.h) over an HTTP
// client of its own, timing the name look-up, the TLS handshake and the
// response, and reports the outcome as a Details record with a one-word
// status. The check connect and ping commands use it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/health/server_info.h"
#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/http/client.h"
#include "platform/value/record.h"

namespace ambrell::health {

// The result of one probe. Durations are rounded to whole milliseconds;
// a stage that did not happen (a reused connection, plain HTTP, an IP
// address) keeps a zero duration.
struct Details {
  using TimePoint = platform::core::Context::Clock::time_point;

  std::chrono::nanoseconds wall_elapsed{0};
  TimePoint start{};
  // Failure to build or send the request, or to bind the callback port.
  platform::core::Error err;
  std::string proxy_url;
  platform::core::Error proxy_err;
  std::string host;
  std::vector<std::string> addrs;
  std::chrono::nanoseconds dns_elapsed{0};
  TimePoint dns_start{};
  platform::core::Error dns_err;
  std::chrono::nanoseconds tls_elapsed{0};
  TimePoint tls_start{};
  platform::core::Error tls_err;
  std::chrono::nanoseconds response_elapsed{0};
  TimePoint response_start{};
  platform::core::Error read_err;
  // The IncorrectStatusCodeError of an unexpected status.
  platform::core::Error check_err;

  // "Bad Response" for an unexpected status (whatever else failed), else
  // "Failed" when anything failed, else "OK".
  std::string Status() const;
  const platform::core::Error& Err() const { return check_err; }
};

// Templates and JSON see WallElapsed, ProxyURL, Host, Addrs, DNSElapsed,
// TLSElapsed and ResponseElapsed, and the methods Status and Err.
const platform::value::RecordType& DescribeRecord(const Details*);

class ConnectionChecker {
 public:
  std::shared_ptr<const platform::http::Client> client;
  // Empty: the checker sets no User-Agent.
  std::string user_agent;

  // Never fails as a call: every failure lands in the record.
  Details CheckConnection(const platform::core::Context& ctx, const ServerInfo& probe) const;
};

using ConnectionCheckerOption = std::function<void(ConnectionChecker&)>;

// A checker over a client of its own: a 30 s connect time-out, proxies
// from the environment, HTTP/2 offered, the access log at trace level,
// 10 s for the whole exchange, and redirects returned, never followed.
// The options then apply in order.
ConnectionChecker NewConnectionChecker(const std::vector<ConnectionCheckerOption>& options = {});

// name, "/" and the version (left out when empty or "unknown"), then
// " (check connect)"; an empty name changes nothing.
ConnectionCheckerOption WithConnectionCheckerUserAgent(std::string name, std::string version);
// Replaces the checker's client when client is not null.
ConnectionCheckerOption WithConnectionCheckerClient(std::shared_ptr<const platform::http::Client> client);

}  // namespace ambrell::health
