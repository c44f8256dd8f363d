/*
 * Serves repeat GET and HEAD requests from a store and asks the next transport when the stored
 * answer is absent, stale or made for other Vary values. RoundTrip looks the request up by
 * CacheKey, lets VaryMatches and GetFreshness choose between serving, revalidating and fetching
 * anew, then stores what may be kept. A GET is stored only when the caller has read its body to
 * the end through StoringBody, which can be after RoundTrip has returned. The store holds plain
 * bytes, so the request's Vary values travel inside the stored response as X-Varied- fields.
 */
#include "platform/http/cache.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/http/wire.h"

namespace platform::http {
namespace {

using core::Duration;

using CacheControl = std::map<std::string, std::string, std::less<>>;

// Splits the values at commas into lower-case names and unquoted values: no-cache, Max-Age="60"
// gives no-cache with an empty value and max-age with 60.
CacheControl ParseCacheControl(const Header& h) {
  CacheControl cc;
  for (const std::string& value : h.Values("Cache-Control")) {
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view part = core::TrimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (part.empty()) continue;
      size_t eq = part.find('=');
      std::string key = core::ToLowerAscii(core::TrimBlanks(part.substr(0, eq)));
      std::string_view val = eq == std::string_view::npos ? std::string_view() : core::TrimBlanks(part.substr(eq + 1));
      if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
      // emplace keeps the first of two directives with one name, so max-age=5, max-age=60 counts
      // as 5.
      cc.emplace(std::move(key), std::string(val));
    }
  }
  return cc;
}

// A directive's delta-seconds; nullopt when it does not parse.
std::optional<Duration> Seconds(std::string_view text) {
  double s = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), s);
  // The whole text must be a finite number: 60 and 1.5 pass, while an empty value, 5s and inf give
  // nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(s)) return std::nullopt;
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

// kFresh serves the stored response, kStale asks the origin with the stored validators, and
// kTransparent sends the caller's request on without adding any.
enum class Freshness { kStale, kFresh, kTransparent };

Freshness GetFreshness(const Header& resp_header, const Header& req_header, const core::Time& now) {
  CacheControl resp_cc = ParseCacheControl(resp_header);
  CacheControl req_cc = ParseCacheControl(req_header);
  // The order of these checks ranks the directives: the request's no-cache wins over the
  // response's, and both win over only-if-cached. None of them needs a date.
  if (req_cc.contains("no-cache")) return Freshness::kTransparent;
  if (resp_cc.contains("no-cache")) return Freshness::kStale;
  if (req_cc.contains("only-if-cached")) return Freshness::kFresh;
  auto date = ParseHttpDate(resp_header.Get("Date"));
  if (!date) return Freshness::kStale;
  Duration age = now - *date;
  Duration lifetime{0};
  // A max-age that does not parse counts as zero; Expires is not tried in its place.
  if (auto it = resp_cc.find("max-age"); it != resp_cc.end()) {
    lifetime = Seconds(it->second).value_or(Duration{0});
  } else if (std::string_view expires = resp_header.Get("Expires"); !expires.empty()) {
    auto when = core::Parse(core::kRFC1123, expires);
    lifetime = when ? *when - *date : Duration{0};
  }
  if (auto it = req_cc.find("max-age"); it != req_cc.end()) {
    lifetime = Seconds(it->second).value_or(Duration{0});
  }
  if (auto it = req_cc.find("min-fresh"); it != req_cc.end()) {
    // Raising the age asks for freshness that lasts: a response 30 s old with min-fresh=40 counts
    // as 70 s and fails against max-age=60.
    if (auto d = Seconds(it->second)) age += *d;
  }
  // A stale response the origin wants revalidated is never accepted stale.
  if (auto it = req_cc.find("max-stale"); it != req_cc.end() && !resp_cc.contains("must-revalidate")) {
    // A bare max-stale accepts any age. With a value it lowers the age: 80 s with max-stale=30
    // counts as 50 s, fresh under max-age=60.
    if (it->second.empty()) return Freshness::kFresh;
    if (auto d = Seconds(it->second)) age -= *d;
  }
  // The comparison is strict, so a response whose age equals its lifetime is already stale.
  return lifetime > age ? Freshness::kFresh : Freshness::kStale;
}

bool CanStore(const Header& req_header, const Header& resp_header) {
  return !ParseCacheControl(req_header).contains("no-store") && !ParseCacheControl(resp_header).contains("no-store");
}

std::vector<std::string> VaryNames(const Header& h) {
  std::vector<std::string> names;
  for (const std::string& value : h.Values("Vary")) {
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view name = core::TrimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      // The canonical spelling makes the X-Varied- names built when storing equal those looked up
      // by VaryMatches.
      if (!name.empty()) names.push_back(CanonicalHeaderKey(name));
    }
  }
  return names;
}

bool VaryMatches(const Header& cached, const Header& req_header) {
  for (const std::string& name : VaryNames(cached)) {
    if (req_header.Get(name) != cached.Get("X-Varied-" + name)) return false;
  }
  return true;
}

// Fields that describe one connection and never come from a 304 into the
// stored response.
bool HopByHop(std::string_view name, const Header& h) {
  static constexpr std::string_view kFields[] = {"Connection",          "Keep-Alive", "Proxy-Authenticate",
                                                 "Proxy-Authorization", "Te",         "Trailers",
                                                 "Transfer-Encoding",   "Upgrade"};
  for (std::string_view f : kFields) {
    if (name == f) return true;
  }
  // Connection can name further fields: with Connection: X-Trace, X-Trace also belongs to that
  // connection alone.
  for (const std::string& value : h.Values("Connection")) {
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      if (CanonicalHeaderKey(core::TrimBlanks(rest.substr(0, comma))) == name) return true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return false;
}

// Passes a body through and, once it has been read to its end, stores the
// whole response.
class StoringBody final : public Reader {
 public:
  StoringBody(std::unique_ptr<Reader> inner, size_t limit, std::function<void(std::string)> on_end)
      : inner_(std::move(inner)), limit_(limit), on_end_(std::move(on_end)) {}

  core::Result<size_t> Read(std::span<char> buffer) override {
    auto n = inner_->Read(buffer);
    if (!n || done_) return n;
    // Zero bytes for a non-empty buffer mark the end; for an empty buffer they say nothing. A
    // failed read has returned above, so a broken body is not stored, and done_ keeps on_end_ from
    // running twice.
    if (*n == 0 && !buffer.empty()) {
      done_ = true;
      if (!overflow_) on_end_(std::move(copy_));
      return n;
    }
    if (!overflow_) {
      // Past the limit the copy is dropped for good and its memory released, while the caller
      // still gets the bytes. A body of exactly limit_ bytes is kept.
      if (copy_.size() + *n > limit_) {
        overflow_ = true;
        copy_.clear();
        copy_.shrink_to_fit();
      } else {
        copy_.append(buffer.data(), *n);
      }
    }
    return n;
  }

 private:
  std::unique_ptr<Reader> inner_;
  size_t limit_;
  std::function<void(std::string)> on_end_;
  std::string copy_;
  bool overflow_ = false;
  bool done_ = false;
};

Response GatewayTimeout(const Request& req) {
  Response r;
  r.status_code = 504;
  r.status = "504 Gateway Timeout";
  r.content_length = 0;
  r.body = std::make_unique<BytesReader>(std::string());
  r.request = req;
  return r;
}

}  // namespace

std::optional<std::string> MemoryStore::Get(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return std::nullopt;
  // The value is copied out while the lock is held, so a Set or Delete on another thread cannot
  // change what the caller got.
  return it->second;
}

void MemoryStore::Set(std::string_view key, std::string value) {
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(std::string(key), std::move(value));
}

void MemoryStore::Delete(std::string_view key) {
  std::lock_guard lock(mu_);
  entries_.erase(std::string(key));
}

size_t MemoryStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

StaticStore::StaticStore(std::map<std::string, std::string, std::less<>> documents, Clock now)
    : documents_(std::move(documents)), now_(std::move(now)) {}

std::optional<std::string> StaticStore::Get(std::string_view key) {
  auto it = documents_.find(key);
  if (it == documents_.end()) return std::nullopt;
  Response head;
  head.status_code = 200;
  head.status = "200 OK";
  // Dating each answer at the moment of the call keeps its age near zero, provided this clock
  // agrees with the one in CacheOptions.
  head.header.Set("Date", HttpDate(now_()));
  head.header.Set("Cache-Control", "max-age=31536000");
  head.content_length = -1;
  return WriteResponse(head, it->second);
}

std::optional<std::string> TieredStore::Get(std::string_view key) {
  for (const auto& tier : tiers_) {
    // The first tier with the key wins. A hit in a later tier is not copied into the earlier ones.
    if (auto v = tier->Get(key)) return v;
  }
  return std::nullopt;
}

void TieredStore::Set(std::string_view key, std::string value) {
  for (size_t i = 0; i < tiers_.size(); ++i) {
    // Each tier but the last gets a copy; only the last may take the string itself, since no tier
    // needs it afterwards.
    tiers_[i]->Set(key, i + 1 == tiers_.size() ? std::move(value) : value);
  }
}

void TieredStore::Delete(std::string_view key) {
  for (const auto& tier : tiers_) tier->Delete(key);
}

std::string CacheKey(const Request& req) {
  if (req.method == "GET" || req.method.empty()) return req.url.String();
  return req.method + " " + req.url.String();
}

CachingTransport::CachingTransport(std::shared_ptr<CacheStore> store, std::shared_ptr<Transport> next,
                                   CacheOptions options)
    : store_(std::move(store)),
      next_(next ? std::move(next) : CurrentDefaultTransport()),
      options_(std::move(options)) {}

core::Result<Response> CachingTransport::RoundTrip(const Request& req) {
  const std::string key = CacheKey(req);
  const bool is_get = req.method == "GET" || req.method.empty();
  // CacheKey ignores Range, so a stored partial answer would later be served as the whole
  // document.
  const bool cacheable = (is_get || req.method == "HEAD") && !req.header.Has("Range");

  std::optional<Response> cached;
  if (cacheable) {
    if (auto bytes = store_->Get(key)) {
      auto parsed = ReadResponse(*bytes, req);
      // Stored bytes that do not parse count as a miss, and the request goes to the origin.
      if (parsed) cached = std::move(*parsed);
    }
  }

  std::optional<Response> resp;
  if (cached) {
    if (options_.mark_cached_responses) cached->header.Set("X-From-Cache", "1");
    // When the Vary values differ or the request says no-cache, this copy goes out without
    // validators from the stored response.
    Request sent = req;
    if (VaryMatches(cached->header, req.header)) {
      Freshness f = GetFreshness(cached->header, req.header, options_.now());
      if (f == Freshness::kFresh) return std::move(*cached);
      if (f == Freshness::kStale) {
        sent = req.Clone();
        if (std::string_view etag = cached->header.Get("Etag"); !etag.empty()) {
          sent.header.Set("If-None-Match", std::string(etag));
        }
        if (std::string_view lm = cached->header.Get("Last-Modified"); !lm.empty()) {
          sent.header.Set("If-Modified-Since", std::string(lm));
        }
      }
    }
    auto got = next_->RoundTrip(sent);
    if (got && is_get && got->status_code == 304) {
      // Still valid: the stored body with the fields the 304 refreshed.
      for (const auto& field : got->header) {
        if (HopByHop(field.name, got->header)) continue;
        // Deleting first replaces the field's values instead of adding to them. Fields the 304
        // does not carry keep their stored values, and so does the 200 status.
        cached->header.Del(field.name);
        for (const std::string& v : field.values) cached->header.Add(field.name, v);
      }
      resp = std::move(*cached);
    } else {
      if (!got || got->status_code != 200) store_->Delete(key);
      if (!got) return core::Fail(got.error());
      resp = std::move(*got);
    }
  } else {
    if (ParseCacheControl(req.header).contains("only-if-cached")) {
      resp = GatewayTimeout(req);
    } else {
      auto got = next_->RoundTrip(req);
      if (!got) return core::Fail(got.error());
      resp = std::move(*got);
    }
  }

  if (cacheable && CanStore(req.header, resp->header)) {
    for (const std::string& name : VaryNames(resp->header)) {
      // The values this request was made with are saved with the response; VaryMatches compares
      // the next request against them.
      resp->header.Set("X-Varied-" + name, std::string(req.header.Get(name)));
    }
    if (is_get) {
      // The caller may read the body after the transport is gone, so the callback holds its own
      // reference to the store.
      auto store = store_;
      Response head;
      head.status_code = resp->status_code;
      head.status = resp->status;
      head.proto_major = resp->proto_major;
      head.proto_minor = resp->proto_minor;
      head.header = resp->header;
      // std::function needs a copyable callable and Response owns its body through a unique_ptr,
      // hence the shared pointer.
      auto shared_head = std::make_shared<Response>(std::move(head));
      // After a 304 this wraps the stored body, so reading it to the end writes the entry back
      // with the refreshed fields.
      resp->body = std::make_unique<StoringBody>(std::move(resp->body), options_.max_body_bytes,
                                                 [store, key, shared_head](std::string body) {
                                                   shared_head->content_length = static_cast<int64_t>(body.size());
                                                   store->Set(key, WriteResponse(*shared_head, body));
                                                 });
    } else {
      // A HEAD answer has no body to wait for, so it is stored at once.
      store_->Set(key, WriteResponse(*resp, ""));
    }
  } else {
    store_->Delete(key);
  }
  return std::move(*resp);
}

}  // namespace platform::http
