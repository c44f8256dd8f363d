/*
 * Looks up RSA signing keys by id. Key answers from a held set; when there is none or it is too
 * old, it finds the set's address with KeySetURI, downloads it through Get and has ParseKeySet
 * turn it into keys. One mutex covers the held set, its fetch time and the download itself.
 * RetryTransport is separate from the provider and has an effect only when the HTTP client handed
 * in sends through it.
 */
#include "ambrell/pkg/authorization/jwks.h"

#include <algorithm>
#include <random>
#include <thread>

#include "platform/core/base_encoding.h"
#include "platform/http/reader.h"
#include "platform/http/request.h"
#include "platform/json/reader.h"

namespace ambrell::authorization {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;
using namespace std::chrono_literals;

namespace {

// Key sets and discovery documents are small; a larger answer is refused.
constexpr size_t kMaxDocument = 1 << 20;

// Sleeps in slices of at most 10 ms because the context is polled: a cancelled request gets away
// after about one slice instead of the full wait.
void WaitUnlessDone(const core::Context& ctx, std::chrono::nanoseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until && !ctx.Err()) {
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(10ms, until - std::chrono::steady_clock::now()));
  }
}

// A missing member and one that is not a string both come back empty, so callers need only one
// check.
std::string Text(const value::Map& m, std::string_view key) {
  const value::Value* v = m.Find(key);
  return v != nullptr && v->IsString() ? std::string(v->AsString()) : std::string();
}

}  // namespace

RetryTransport::RetryTransport(std::shared_ptr<http::Transport> base, int max_retries)
    : wait(WaitUnlessDone), base_(std::move(base)), max_retries_(max_retries) {}

// Doubles from 250 ms: n = 2 gives 1 s, n = 5 gives 8 s, and n = 6 reaches 16 s, which is cut to
// 10 s. Stopping the loop at 10 s also keeps a large n from overflowing the count.
std::chrono::nanoseconds RetryTransport::MaxWait(int n) {
  std::chrono::nanoseconds d = 250ms;
  for (int i = 0; i < n && d < 10s; ++i) d *= 2;
  return std::min<std::chrono::nanoseconds>(d, 10s);
}

core::Result<http::Response> RetryTransport::RoundTrip(const http::Request& req) {
  // One generator per thread, so concurrent round trips share no random state and need no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int retries = 0;; ++retries) {
    std::shared_ptr<http::Transport> base = base_ ? base_ : http::DefaultTransport();
    auto resp = base->RoundTrip(req.Clone());
    // A transport error is returned at once, without a retry. When the retries are used up, the
    // last 429 goes back as an ordinary response: with max_retries_ = 2 that is the third one.
    if (!resp || resp->status_code != 429 || retries >= max_retries_) return resp;
    // Lets go of the refused answer's body before waiting, so that it is not held for up to 10 s.
    resp->body.reset();
    std::uniform_int_distribution<int64_t> pick(0, MaxWait(retries).count());
    wait(req.context, std::chrono::nanoseconds(pick(random)));
    // wait returns early without saying why when the context ends, so the context is asked again
    // before another request goes out.
    if (auto err = req.context.Err()) return core::Fail(err);
  }
}

core::Result<std::vector<JSONWebKey>> ParseKeySet(std::string_view json) {
  auto doc = platform::json::Parse(json);
  if (!doc || !doc->IsMap()) return core::Fail("malformed key set");
  const value::Value* list = doc->AsMap().Find("keys");
  if (list == nullptr || !list->IsList()) return core::Fail("malformed key set: no keys");
  std::vector<JSONWebKey> out;
  for (const value::Value& k : list->AsList()) {
    if (!k.IsMap()) continue;
    const value::Map& m = k.AsMap();
    if (Text(m, "kty") != "RSA") continue;
    // A key that states no use is kept, since it may serve for signing.
    if (const std::string use = Text(m, "use"); !use.empty() && use != "sig") continue;
    auto n = core::Base64Encoding::RawURL().Decode(Text(m, "n"));
    auto e = core::Base64Encoding::RawURL().Decode(Text(m, "e"));
    // Unlike the entries skipped above, one broken RSA key refuses the whole set.
    if (!n || !e || n->empty() || e->empty()) return core::Fail("malformed key set: an RSA key without n or e");
    out.push_back({Text(m, "kid"), Text(m, "alg"), {std::move(*n), std::move(*e)}});
  }
  return out;
}

KeySetProvider::KeySetProvider(std::string issuer, std::string jwks_uri, std::chrono::nanoseconds ttl,
                               http::Client client)
    : issuer_(std::move(issuer)), jwks_uri_(std::move(jwks_uri)), ttl_(ttl), client_(std::move(client)) {}

core::Result<std::string> KeySetProvider::Get(const core::Context& ctx, const std::string& uri) {
  auto resp = client_.Get(ctx, uri);
  if (!resp) return core::Fail(resp.error());
  if (resp->status_code != 200) {
    return core::Fail("fetching " + uri + ": unexpected status " + resp->status);
  }
  // Asks for one byte more than the limit, so that a body of exactly 1048576 bytes passes and a
  // longer one can be told from it.
  auto body = http::ReadAll(*resp->body, kMaxDocument + 1);
  if (!body) return core::Fail(body.error());
  if (body->size() > kMaxDocument) return core::Fail("fetching " + uri + ": document too large");
  return *body;
}

core::Result<std::string> KeySetProvider::KeySetURI(const core::Context& ctx) {
  if (!jwks_uri_.empty()) return jwks_uri_;
  // Trailing slashes go first, so that an issuer written with or without them leads to the same
  // address.
  std::string discovery = issuer_;
  while (discovery.ends_with('/')) discovery.pop_back();
  discovery += "/.well-known/openid-configuration";
  auto doc = Get(ctx, discovery);
  if (!doc) return core::Fail(doc.error());
  auto v = platform::json::Parse(*doc);
  if (!v || !v->IsMap()) return core::Fail("malformed discovery document at " + discovery);
  std::string uri = Text(v->AsMap(), "jwks_uri");
  if (uri.empty()) return core::Fail("discovery document at " + discovery + " names no jwks_uri");
  return uri;
}

core::Result<platform::crypto::RsaPublicKey> KeySetProvider::Key(const core::Context& ctx, const std::string& key_id) {
  // Held across the downloads, so that callers arriving together cause one fetch and the rest find
  // its result. KeySetURI and Get run under it and must not lock mu_ themselves.
  std::lock_guard lock(mu_);
  // Read after the lock is taken, so that time spent waiting for another caller's fetch counts,
  // and before the download, so that the set's age includes the time it took.
  const auto now = std::chrono::steady_clock::now();
  if (!keys_ || now - fetched_ >= ttl_) {
    auto uri = KeySetURI(ctx);
    if (!uri) return core::Fail(uri.error());
    auto doc = Get(ctx, *uri);
    if (!doc) return core::Fail(doc.error());
    auto keys = ParseKeySet(*doc);
    if (!keys) return core::Fail(keys.error());
    // Reached only when every step succeeded; after a failure keys_ and fetched_ keep their old
    // values and the next call tries again.
    keys_ = std::move(*keys);
    fetched_ = now;
  }
  for (const JSONWebKey& k : *keys_) {
    // A key that names no algorithm is accepted, one that names another than RS256 is passed over,
    // and among equal ids the first wins.
    if (k.key_id == key_id && (k.algorithm.empty() || k.algorithm == "RS256")) return k.rsa;
  }
  return core::Fail("no key with id \"" + key_id + "\" in the key set");
}

}  // namespace ambrell::authorization
