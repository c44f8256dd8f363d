// OAuth 2.0 tokens and the sources that hand them out: a fixed token, a
// source that reuses its token until it is about to expire, and the grants
// that fetch new ones from a token endpoint (authorisation code, refresh
// token, client credentials).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/url/url.h"
#include "platform/url/values.h"

namespace ambrell::oauth2 {

using SystemClock = std::chrono::system_clock;
// The clock tokens are judged by; null means the system clock.
using NowFunc = std::function<SystemClock::time_point()>;

// A token counts as expired this long before its expiry, so that it does
// not run out on its way to the server.
inline constexpr std::chrono::seconds kExpiryDelta{10};

struct Token {
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  // The epoch (the zero time point) means the token does not expire.
  SystemClock::time_point expiry{};
  // The identity token some servers return beside the access token.
  std::string id_token;

  // The type for the Authorization header: "Bearer" when unset, and the
  // usual spellings of bearer, mac and basic normalised.
  std::string Type() const;
  // Whether the token has an access token that is not about to expire.
  bool Valid(SystemClock::time_point now) const;
  bool Expires() const { return expiry != SystemClock::time_point{}; }
};

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // A valid token; safe to call from several threads at once.
  virtual platform::core::Result<Token> GetToken() = 0;
};

// Always the same token.
std::shared_ptr<TokenSource> StaticTokenSource(Token token);

// Hands out token while it is valid, then asks source for a new one and
// keeps that; concurrent callers wait for one fetch.
std::shared_ptr<TokenSource> ReuseTokenSource(Token token, std::shared_ptr<TokenSource> source, NowFunc now = nullptr);

// How the client authenticates at the token endpoint.
enum class AuthStyle {
  kAutoDetect,  // HTTP Basic first, the request body when that is refused
  kInParams,    // client_id and client_secret in the request body
  kInHeader,    // HTTP Basic
};

struct Endpoint {
  std::string auth_url;
  std::string device_auth_url;
  std::string token_url;
  AuthStyle auth_style = AuthStyle::kAutoDetect;
};

// Sends one token request: params form-encoded, client authentication by
// style. A request carrying a client secret or a refresh token goes only to
// an https endpoint or one on the loopback host. A non-2xx answer is the
// HTTP error value of the answer, wrapped.
platform::core::Result<Token> RetrieveToken(const platform::core::Context& ctx, std::string_view client_id,
                                            std::string_view client_secret, std::string_view token_url,
                                            platform::url::Values params, AuthStyle style,
                                            const NowFunc& now = nullptr);

// Whether a request may carry secrets to this endpoint: https, or a host
// on the loopback interface.
platform::core::Status CheckSecureEndpoint(std::string_view endpoint);

// The client the context carries (or a default one) for a request that
// carries secrets (a client secret, a refresh token, a registration token):
// every hop of the exchange, each redirect target included, must pass
// CheckSecureEndpoint, so that a 307 or 308 cannot carry the secrets off in
// the clear; and SameOriginClient's rule holds.
platform::http::Client SecretBearingClient(const platform::core::Context& ctx);

// The client the context carries (or a default one) for a request whose
// content belongs to the origin it is sent to: a redirect to another
// origin, or one that would turn the request into a GET without its body,
// is an error naming both ends.
platform::http::Client SameOriginClient(const platform::core::Context& ctx);

// The client of the authorisation-code and refresh-token grants.
struct Config {
  std::string client_id;
  std::string client_secret;
  Endpoint endpoint;
  std::string redirect_url;
  std::vector<std::string> scopes;
  NowFunc now;

  // The URL the user's browser is sent to; extra adds parameters such as
  // the code challenge.
  std::string AuthCodeURL(std::string_view state, const platform::url::Values& extra = {}) const;
  // Trades an authorisation code for a token; extra adds parameters such
  // as the code verifier.
  platform::core::Result<Token> Exchange(const platform::core::Context& ctx, std::string_view code,
                                         const platform::url::Values& extra = {}) const;
  // A source that reuses token until it expires and then refreshes it with
  // its refresh token, keeping the old refresh token when the server sends
  // none.
  std::shared_ptr<TokenSource> NewTokenSource(const platform::core::Context& ctx, Token token) const;
};

// The client-credentials grant of a machine client.
struct ClientCredentialsConfig {
  std::string client_id;
  std::string client_secret;
  std::string token_url;
  std::vector<std::string> scopes;
  platform::url::Values endpoint_params;
  AuthStyle auth_style = AuthStyle::kAutoDetect;
  NowFunc now;

  platform::core::Result<Token> FetchToken(const platform::core::Context& ctx) const;
  // A source that fetches a token once and reuses it until it expires.
  std::shared_ptr<TokenSource> NewTokenSource(const platform::core::Context& ctx) const;
};

}  // namespace ambrell::oauth2
