// Client-token expansion: a client token given where a bearer token goes
// becomes the configuration it stands for (server, issuer, client
// credentials), decoded into the target exactly as the configuration file
// would be.
#pragma once

#include <functional>
#include <string_view>

#include "ambrell/pkg/veltrane/client_token.h"
#include "platform/core/result.h"
#include "platform/value/value.h"

namespace veltrane::config {

// The configuration document of the claims: `credential.token` always set
// to the empty text (so the token itself is dropped), then `server`,
// `client.iss` and `credential.client_id`/`client_secret` when present.
platform::value::Value ClientClaimsDocument(const ambrell::veltrane::ClientClaims& claims);

// Decodes the configuration document into a target.
using DocumentDecoder = std::function<platform::core::Status(const platform::value::Value& document)>;

// A token without the client-token prefix is an ordinary bearer token and
// changes nothing; a client token is opened and its document decoded.
// The token is opened with the key env names.
platform::core::Status DecodeToken(std::string_view token, const platform::core::Environment& env,
                                   const DocumentDecoder& decode);
platform::core::Status DecodeToken(std::string_view token, const ambrell::veltrane::ClientTokenKey& key,
                                   const DocumentDecoder& decode);

}  // namespace veltrane::config
