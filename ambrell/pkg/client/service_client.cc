/*
 * Builds, sends and decodes one service call. Handle has NewRequestWithContext pick the form or
 * JSON codec by the body's type, lays the caller's headers over the result, sends it through Do
 * and gives the answer to the JSON codec, whichever codec made the request.
 */
#include "ambrell/pkg/client/service_client.h"

namespace ambrell::client {

namespace core = platform::core;
namespace http = platform::http;

core::Result<http::Response> ServiceClient::Do(const http::Request& req) const {
  if (client) return client->Do(req);
  // Made on the first call that needs it and then shared; the language makes this initialisation
  // safe between threads.
  static const http::Client kDefault;
  return kDefault.Do(req);
}

core::Result<http::Request> ServiceClient::NewRequestWithContext(const core::Context& ctx, std::string_view method,
                                                                 std::string_view ref, const Body& body) const {
  auto target = base.Parse(ref);
  if (!target) return core::Fail(target.error());
  std::string text = target->String();
  // A null form pointer does not count as a form: it falls through to the JSON codec with no
  // value, just as an empty body does.
  if (auto* values = std::get_if<const platform::url::Values*>(&body); values && *values) {
    return form.NewRequestWithContext(ctx, method, text, *values);
  }
  const platform::value::Value* v = nullptr;
  if (auto* j = std::get_if<const platform::value::Value*>(&body)) v = *j;
  return json.NewRequestWithContext(ctx, method, text, v);
}

core::Result<ht::Metadata> ServiceClient::Handle(const core::Context& ctx, std::string_view method,
                                                 std::string_view ref, const http::Header* header, const Body& body,
                                                 hjson::Target* result) const {
  auto req = NewRequestWithContext(ctx, method, ref, body);
  if (!req) return core::Fail(req.error());
  if (header != nullptr) {
    for (const auto& field : *header) {
      // The caller's type replaces one the codec has set but is never added, so a request without
      // a body does not end up claiming a type.
      if (field.name == "Content-Type") {
        if (req->header.Has("Content-Type")) req->header.Set("Content-Type", field.values.front());
        continue;
      }
      // Removed first so that the caller's values replace the codec's, such as its Accept; adding
      // them one by one then keeps a field with several values whole.
      req->header.Del(field.name);
      for (const std::string& v : field.values) req->header.Add(field.name, v);
    }
  }
  auto resp = Do(*req);
  if (!resp) return core::Fail(resp.error());
  // An error status also comes out here: a 404 answer makes Handle fail instead of returning
  // metadata.
  if (auto err = json.Unmarshal(&*resp, result)) return core::Fail(err);
  return ht::NewClientMetadata(*resp);
}

}  // namespace ambrell::client
