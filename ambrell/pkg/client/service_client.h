// A client for services that take form or JSON bodies and answer in JSON,
// as OAuth authorisation servers do: form values go out form-encoded,
// anything else as JSON; every answer is read by the JSON codec.
#pragma once

#include <memory>
#include <string_view>
#include <variant>

#include "ambrell/pkg/hform/codec.h"
#include "ambrell/pkg/hjson/codec.h"
#include "ambrell/pkg/ht/metadata.h"
#include "platform/http/client.h"
#include "platform/url/url.h"
#include "platform/url/values.h"
#include "platform/value/value.h"

namespace ambrell::client {

// No body, a form, or a value sent as JSON.
using Body = std::variant<std::monostate, const platform::url::Values*, const platform::value::Value*>;

struct ServiceClient {
  platform::url::URL base;
  // Null: a default client over the process-wide transport.
  std::shared_ptr<const platform::http::Client> client;
  hjson::Codec json;
  hform::Codec form;

  platform::core::Result<platform::http::Response> Do(const platform::http::Request& req) const;

  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                        std::string_view method, std::string_view ref,
                                                                        const Body& body) const;

  // Sends and decodes as the JSON client does, except that a caller's
  // Content-Type replaces the body's whatever it names.
  platform::core::Result<ht::Metadata> Handle(const platform::core::Context& ctx, std::string_view method,
                                              std::string_view ref, const platform::http::Header* header,
                                              const Body& body, hjson::Target* result) const;
};

}  // namespace ambrell::client
