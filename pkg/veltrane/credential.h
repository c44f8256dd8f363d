// The stored credential of a user or a machine client, in one of three
// kinds: a static bearer token (or a client token to expand), client
// credentials of a machine client, or the OAuth token of a sign-in. When
// several kinds are filled the static token wins, then the client
// credentials, then the OAuth token; the token source, the printed form and
// the commands all follow that order.
//
// The configuration file's `credential` section is the YAML form of this
// record; the `config` command prints its JSON form, redacted unless asked
// otherwise.
#pragma once

#include <string>

#include "ambrell/pkg/oauth2/token.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/value/value.h"
#include "platform/yaml/node.h"

namespace veltrane {

struct StaticCredential {
  std::string token;
  bool Available() const { return !token.empty(); }
};

struct ClientCredential {
  std::string client_id;
  std::string client_secret;
  bool Available() const { return !client_id.empty(); }
};

struct TokenCredential {
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  // Go's zero time means the token does not expire.
  platform::value::TimeValue expiry;

  bool Available() const { return !access_token.empty(); }
  bool Expires() const { return expiry != platform::value::TimeValue{}; }
  // The OAuth client's token record, and back.
  ambrell::oauth2::Token ToToken() const;
  static TokenCredential FromToken(const ambrell::oauth2::Token& token);
};

class Credential {
 public:
  StaticCredential static_credential;
  ClientCredential client_credential;
  TokenCredential token_credential;

  bool Available() const {
    return static_credential.Available() || client_credential.Available() || token_credential.Available();
  }

  // Decodes the claims of the static token, else of the access token, as an
  // RS256 JWT without verifying it: they are only shown to the user.
  platform::core::Status ExtractClaims();
  const platform::value::Value& claims() const { return claims_; }

  // Selects the redacted JSON form, which never shows a secret.
  void Redact() { redact_ = true; }
  bool redacted() const { return redact_; }

  // Drops the decoded claims and the redact mark (a new credential).
  void ResetView() {
    claims_ = platform::value::Value();
    redact_ = false;
  }

  // The JSON form as a value: the redacted form, the claims, the kind in
  // force, or an empty object.
  platform::value::Value JSONValue() const;
  platform::core::Result<std::string> MarshalJSON() const;
  // The YAML form: the JSON form as a mapping with Go's key order.
  platform::core::Result<platform::yaml::NodePtr> MarshalYAML() const;

  // Reads one kind from a mapping: the first of token, client_id and
  // access_token, in document order, whose value is non-empty. Only that
  // kind's members change; a value that is not a mapping changes nothing.
  platform::core::Status ReadMapping(const platform::value::Value& mapping);

 private:
  platform::value::Value claims_;
  bool redact_ = false;
};

// The JSON form of a token kind: access_token, token_type and
// refresh_token (both left out when empty), then expiry as RFC 3339 with
// whole seconds in the time's own zone, or "0" for the zero time.
platform::value::Value TokenCredentialJSON(const TokenCredential& t);
std::string ExpiryText(const platform::value::TimeValue& t);

// Credentials decode from and encode to data through the forms above.
const platform::value::RecordType& DescribeRecord(const Credential*);

}  // namespace veltrane
