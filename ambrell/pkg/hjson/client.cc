#include "ambrell/pkg/hjson/client.h"

namespace ambrell::hjson {

namespace core = platform::core;
namespace http = platform::http;

core::Result<http::Request> Client::NewRequestWithContext(const core::Context& ctx, std::string_view method,
                                                          std::string_view ref,
                                                          const platform::value::Value* body) const {
  auto target = base.Parse(ref);
  if (!target) return core::Fail(target.error());
  return codec.NewRequestWithContext(ctx, method, target->String(), body);
}

core::Result<http::Response> Client::Do(const http::Request& req) const {
  if (client) return client->Do(req);
  static const http::Client kDefault;
  return kDefault.Do(req);
}

core::Result<ht::Metadata> Client::Handle(const core::Context& ctx, std::string_view method, std::string_view ref,
                                          const http::Header* header, const platform::value::Value* body,
                                          Target* result) const {
  auto req = NewRequestWithContext(ctx, method, ref, body);
  if (!req) return core::Fail(req.error());
  if (header != nullptr) SetRequestHeaders(*req, *header);
  auto resp = Do(*req);
  if (!resp) return core::Fail(resp.error());
  if (auto err = codec.Unmarshal(&*resp, result)) return core::Fail(err);
  return ht::NewClientMetadata(*resp);
}

void SetRequestHeaders(http::Request& req, const http::Header& header) {
  for (const auto& field : header) {
    if (field.name == "Content-Type") {
      if (req.header.Has("Content-Type") && field.values.front().find("json") != std::string::npos) {
        req.header.Set("Content-Type", field.values.front());
      }
      continue;
    }
    req.header.Del(field.name);
    for (const std::string& v : field.values) req.header.Add(field.name, v);
  }
}

}  // namespace ambrell::hjson
