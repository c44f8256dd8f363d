// What the service API client sends its requests through: one exchange at
// a time, a JSON body out and a decoded answer in, plus the absolute URL a
// reference goes to (paging checks where a Link header points).
//
// JSONTransport puts the JSON client of the invocation context behind it;
// tests may put anything else there.
#pragma once

#include <string_view>

#include "ambrell/pkg/hjson/client.h"
#include "ambrell/pkg/hjson/codec.h"
#include "ambrell/pkg/ht/metadata.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/header.h"
#include "platform/url/url.h"
#include "platform/value/value.h"

namespace veltrane_sdk::api {

class Client {
 public:
  virtual ~Client() = default;
  // Sends method to ref with body (when given) and the caller's headers,
  // and decodes a 2xx answer into result (when given).
  virtual platform::core::Result<ambrell::ht::Metadata> Handle(const platform::core::Context& ctx,
                                                               std::string_view method, std::string_view ref,
                                                               const platform::http::Header* header,
                                                               const platform::value::Value* body,
                                                               ambrell::hjson::Target* result) const = 0;
  // The URL ref is sent to once resolved against the client's base.
  virtual platform::core::Result<platform::url::URL> Resolve(std::string_view ref) const = 0;
};

class JSONTransport final : public Client {
 public:
  explicit JSONTransport(ambrell::hjson::Client client) : client_(std::move(client)) {}

  platform::core::Result<ambrell::ht::Metadata> Handle(const platform::core::Context& ctx, std::string_view method,
                                                       std::string_view ref, const platform::http::Header* header,
                                                       const platform::value::Value* body,
                                                       ambrell::hjson::Target* result) const override {
    return client_.Handle(ctx, method, ref, header, body, result);
  }
  platform::core::Result<platform::url::URL> Resolve(std::string_view ref) const override {
    return client_.base.Parse(ref);
  }

  const ambrell::hjson::Client& client() const { return client_; }

 private:
  ambrell::hjson::Client client_;
};

}  // namespace veltrane_sdk::api
