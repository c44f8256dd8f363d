// The signing keys an authorisation server publishes (a JSON Web Key Set),
// fetched on first need and kept for a while, over an HTTP client that
// retries when the server asks it to slow down.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/crypto/rsa.h"
#include "platform/http/client.h"
#include "platform/http/transport.h"

namespace ambrell::authorization {

// Retries a request answered with 429 Too Many Requests, at most
// max_retries times; before retry n (from 0) it waits a random time
// between 0 and the smaller of 10 s and 250 ms × 2^n.
class RetryTransport final : public platform::http::Transport {
 public:
  // base null: the process default transport at each request.
  explicit RetryTransport(std::shared_ptr<platform::http::Transport> base, int max_retries = 2);
  platform::core::Result<platform::http::Response> RoundTrip(const platform::http::Request& req) override;

  // The longest wait before retry n.
  static std::chrono::nanoseconds MaxWait(int n);
  // Waits; replaceable so that tests need not sleep. The default waits
  // until the request's context ends at the latest.
  std::function<void(const platform::core::Context&, std::chrono::nanoseconds)> wait;

 private:
  std::shared_ptr<platform::http::Transport> base_;
  int max_retries_;
};

struct JSONWebKey {
  std::string key_id;
  std::string algorithm;  // "alg", may be empty
  platform::crypto::RsaPublicKey rsa;
};

// The RSA keys of a key set document; keys of other types and keys meant
// for encryption only are left out.
platform::core::Result<std::vector<JSONWebKey>> ParseKeySet(std::string_view json);

class KeySetProvider {
 public:
  // Keys from jwks_uri, or, when it is empty, from the "jwks_uri" of the
  // issuer's discovery document; kept for ttl after each fetch.
  KeySetProvider(std::string issuer, std::string jwks_uri, std::chrono::nanoseconds ttl, platform::http::Client client);

  // The key with the id (an empty id: a key without one), fetching the
  // set when none is held or the one held is too old. Requests wait for a
  // fetch under way; a failed fetch is not kept.
  platform::core::Result<platform::crypto::RsaPublicKey> Key(const platform::core::Context& ctx,
                                                             const std::string& key_id);

 private:
  platform::core::Result<std::string> KeySetURI(const platform::core::Context& ctx);
  platform::core::Result<std::string> Get(const platform::core::Context& ctx, const std::string& uri);

  std::string issuer_;
  std::string jwks_uri_;
  std::chrono::nanoseconds ttl_;
  platform::http::Client client_;
  std::mutex mu_;
  std::optional<std::vector<JSONWebKey>> keys_;
  std::chrono::steady_clock::time_point fetched_;
};

}  // namespace ambrell::authorization
