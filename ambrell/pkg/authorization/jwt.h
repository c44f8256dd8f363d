// Signed JSON Web Tokens in compact form: reading the three segments,
// checking the signature with a key found for the token, and checking the
// registered claims the middleware expects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/authorization/claims.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/crypto/rsa.h"
#include "platform/value/value.h"

namespace ambrell::authorization {

struct SignedToken {
  platform::value::Value header;
  platform::value::Value payload;
  std::string algorithm;  // the header's "alg"
  std::string key_id;     // the header's "kid"
  std::string signing_input;
  std::string signature;
};

// The token's segments decoded; the signature is not yet checked.
platform::core::Result<SignedToken> ParseSignedToken(std::string_view compact);

// Finds the key that should have signed the token.
using KeyFunc = std::function<platform::core::Result<platform::crypto::RsaPublicKey>(const platform::core::Context&,
                                                                                     const SignedToken&)>;

struct Expected {
  std::string issuer;
  std::vector<std::string> audience;  // any one of them
  int64_t now = 0;                    // Unix seconds
};

// The token's algorithm must be RS256 and its signature must verify with
// the key keys finds; then its claims must match expected, with no leeway
// for clocks.
platform::core::Result<Claims> VerifyRS256(const platform::core::Context& ctx, const SignedToken& token,
                                           const KeyFunc& keys, const Expected& expected);

}  // namespace ambrell::authorization
