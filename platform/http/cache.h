// A response cache as a transport layer, with pluggable stores.
//
// GET and HEAD responses are kept in wire form under their URL. A stored
// response is served while fresh (Cache-Control max-age, else Expires,
// measured from Date); once stale it is revalidated with If-None-Match and
// If-Modified-Since, and a 304 answer brings back the stored body. no-store
// keeps a response out of the store, no-cache (request or response) forces
// revalidation, must-revalidate forbids serving it stale on request, and
// the Vary fields of a stored response must match the new request. Every
// response taken from the store carries "X-From-Cache: 1".
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/time.h"
#include "platform/http/transport.h"

namespace platform::http {

// Where the cache keeps responses: wire-form bytes by key.
class CacheStore {
 public:
  virtual ~CacheStore() = default;
  virtual std::optional<std::string> Get(std::string_view key) = 0;
  virtual void Set(std::string_view key, std::string value) = 0;
  virtual void Delete(std::string_view key) = 0;
};

// Responses kept in memory for the life of the process.
class MemoryStore final : public CacheStore {
 public:
  std::optional<std::string> Get(std::string_view key) override;
  void Set(std::string_view key, std::string value) override;
  void Delete(std::string_view key) override;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::string> entries_;
};

// Built-in documents answered for exact keys and never stored to: each Get
// makes a 200 response dated now, fresh for a year, with no length given.
class StaticStore final : public CacheStore {
 public:
  using Clock = std::function<core::Time()>;
  explicit StaticStore(std::map<std::string, std::string, std::less<>> documents, Clock now = core::Now);
  std::optional<std::string> Get(std::string_view key) override;
  void Set(std::string_view, std::string) override {}
  void Delete(std::string_view) override {}

 private:
  std::map<std::string, std::string, std::less<>> documents_;
  Clock now_;
};

// Several stores consulted in order; writes and deletions go to all.
class TieredStore final : public CacheStore {
 public:
  explicit TieredStore(std::vector<std::shared_ptr<CacheStore>> tiers) : tiers_(std::move(tiers)) {}
  std::optional<std::string> Get(std::string_view key) override;
  void Set(std::string_view key, std::string value) override;
  void Delete(std::string_view key) override;

 private:
  std::vector<std::shared_ptr<CacheStore>> tiers_;
};

struct CacheOptions {
  // Set "X-From-Cache: 1" on responses served from the store.
  bool mark_cached_responses = true;
  std::function<core::Time()> now = core::Now;
  // Bodies larger than this pass through without being stored, so that a
  // large download does not pile up in memory.
  size_t max_body_bytes = 16 << 20;
};

class CachingTransport final : public Transport {
 public:
  // next null: the process-wide default transport at the time of each
  // request.
  CachingTransport(std::shared_ptr<CacheStore> store, std::shared_ptr<Transport> next, CacheOptions options = {});
  core::Result<Response> RoundTrip(const Request& req) override;

 private:
  std::shared_ptr<CacheStore> store_;
  std::shared_ptr<Transport> next_;
  CacheOptions options_;
};

// The key a request is stored under: the URL for GET, else method and URL.
std::string CacheKey(const Request& req);

}  // namespace platform::http
