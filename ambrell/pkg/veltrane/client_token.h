// The client token: a machine client's server URL, issuer, client id and
// client secret sealed into one opaque text that goes wherever a static
// bearer token is accepted. It is the tail of an encrypted JWT ("dir",
// A128GCM) behind a fixed prefix, with the two segments every token shares
// left out.
//
// A client token holds a client secret: never log it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/environment.h"
#include "platform/core/result.h"
#include "platform/value/record.h"

namespace ambrell::veltrane {

struct ClientClaims {
  std::string server;
  std::string issuer;
  std::string client_id;
  std::string client_secret;

  friend bool operator==(const ClientClaims&, const ClientClaims&) = default;
};

const platform::value::RecordType& DescribeRecord(const ClientClaims*);

inline constexpr std::string_view kClientTokenPrefix = "vlc_";

// The environment variable that holds the sealing key as 32 hexadecimal
// digits; unset means the built-in key, so that tokens sealed by any copy
// of the program open in any other.
inline constexpr std::string_view kClientTokenKeyVariable = "VELTRANE_CLIENT_TOKEN_KEY";

using ClientTokenKey = std::array<uint8_t, 16>;

// The key that env's kClientTokenKeyVariable holds, or the built-in one.
platform::core::Result<ClientTokenKey> ClientTokenKeyFromEnvironment(const platform::core::Environment& env);
ClientTokenKey BuiltInClientTokenKey();

// Whether text has the shape of a client token (the prefix, exactly).
bool IsClientToken(std::string_view text);

// With the key of env (ClientTokenKeyFromEnvironment), or the given key.
platform::core::Result<std::string> EncodeClientToken(const ClientClaims& claims,
                                                      const platform::core::Environment& env);
platform::core::Result<std::string> EncodeClientToken(const ClientClaims& claims, const ClientTokenKey& key);
platform::core::Result<ClientClaims> DecodeClientToken(std::string_view token, const platform::core::Environment& env);
platform::core::Result<ClientClaims> DecodeClientToken(std::string_view token, const ClientTokenKey& key);

}  // namespace ambrell::veltrane
