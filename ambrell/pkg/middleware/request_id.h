// Request identifiers: one ULID per outgoing request, carried in a header
// and in the request's context so that access logs can name it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/ulid.h"
#include "platform/http/transport.h"

namespace ambrell::middleware {

namespace core = platform::core;
namespace http = platform::http;

class RequestID {
 public:
  std::string HeaderName = "X-Request-ID";
  // The clock; absent means the system clock.
  std::function<std::chrono::system_clock::time_point()> Now;
  // Seeds each new entropy source; absent means a random draw.
  std::function<uint64_t()> Seed;

  RequestID() = default;
  RequestID(const RequestID& other) : HeaderName(other.HeaderName), Now(other.Now), Seed(other.Seed) {}

  // A fresh identifier: 26 characters of Crockford base 32. Identifiers
  // drawn from one source within one millisecond increase.
  core::Result<std::string> NewRequestID() const;

  // The context holding id; an empty id draws a fresh one, an id equal to
  // the context's own leaves the context as it is.
  core::Result<core::Context> Ctx(const core::Context& ctx, const std::string& id) const;

  // Wraps a transport (null: the process-wide default) so that each request
  // is sent as a copy whose header HeaderName holds the identifier of its
  // context: the request's own header value, else a fresh identifier.
  std::shared_ptr<http::Transport> Transport(std::shared_ptr<http::Transport> next) const;

 private:
  // Entropy sources with their own monotonic state; each caller takes one
  // so that no two callers share a generator.
  struct Pool {
    std::mutex mu;
    std::vector<std::unique_ptr<core::UlidGenerator>> free;
  };
  std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
};

// The identifier the context holds, or "".
std::string IDFromContext(const core::Context& ctx);

}  // namespace ambrell::middleware
