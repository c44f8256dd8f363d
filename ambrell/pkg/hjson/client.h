// The JSON client every exchange with the service and its authorisation
// server goes through: resolves a reference against a base URL, sends a
// JSON body, decodes the response into the caller's value and hands back
// the response metadata.
//
// A Client is not changed after construction, so one serves concurrent
// callers without a lock.
#pragma once

#include <memory>
#include <string_view>

#include "ambrell/pkg/hjson/codec.h"
#include "ambrell/pkg/ht/metadata.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace ambrell::hjson {

struct Client {
  // Null: a default client over the process-wide transport, no time-out.
  std::shared_ptr<const platform::http::Client> client;
  Codec codec;
  platform::url::URL base;

  // Sends method to ref (resolved against base) with body when given, and
  // decodes a 2xx answer into result when given. Transport failures come
  // back unchanged; non-2xx answers as the HTTP error value.
  platform::core::Result<ht::Metadata> Handle(const platform::core::Context& ctx, std::string_view method,
                                              std::string_view ref, const platform::http::Header* header,
                                              const platform::value::Value* body, Target* result) const;

  platform::core::Result<ht::Metadata> Head(const platform::core::Context& ctx, std::string_view ref) const {
    return Handle(ctx, "HEAD", ref, nullptr, nullptr, nullptr);
  }
  platform::core::Result<ht::Metadata> Get(const platform::core::Context& ctx, std::string_view ref,
                                           Target* result) const {
    return Handle(ctx, "GET", ref, nullptr, nullptr, result);
  }
  template <class T>
  platform::core::Result<ht::Metadata> Get(const platform::core::Context& ctx, std::string_view ref, T& result) const {
    Into<T> into(result);
    return Get(ctx, ref, &into);
  }
  platform::core::Result<ht::Metadata> Post(const platform::core::Context& ctx, std::string_view ref,
                                            const platform::value::Value& body) const {
    return Handle(ctx, "POST", ref, nullptr, &body, nullptr);
  }
  // The answer is decoded back into the value that was sent.
  template <class T>
  platform::core::Result<ht::Metadata> Put(const platform::core::Context& ctx, std::string_view ref, T& v) const {
    platform::value::Value body = platform::value::ToValue(v);
    Into<T> into(v);
    return Handle(ctx, "PUT", ref, nullptr, &body, &into);
  }
  platform::core::Result<ht::Metadata> Patch(const platform::core::Context& ctx, std::string_view ref,
                                             const platform::value::Value& body,
                                             const platform::http::Header* header = nullptr) const {
    return Handle(ctx, "PATCH", ref, header, &body, nullptr);
  }
  platform::core::Result<ht::Metadata> Delete(const platform::core::Context& ctx, std::string_view ref) const {
    return Handle(ctx, "DELETE", ref, nullptr, nullptr, nullptr);
  }

  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                        std::string_view method, std::string_view ref,
                                                                        const platform::value::Value* body) const;
  platform::core::Result<platform::http::Response> Do(const platform::http::Request& req) const;
};

// Merges the caller's headers: Content-Type only onto a request with a body
// and only when it names a JSON type; every other name replaces the
// request's values.
void SetRequestHeaders(platform::http::Request& req, const platform::http::Header& header);

}  // namespace ambrell::hjson
