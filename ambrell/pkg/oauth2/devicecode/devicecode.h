// The device authorisation grant: ask for a device code, let the caller
// show the user where to enter it, and poll the token endpoint until the
// user approves, the server refuses, or the code expires.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/oauth2/token.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/url/values.h"

namespace ambrell::oauth2::devicecode {

// Shows the user code and where to enter it; complete may be empty.
using Presenter =
    std::function<void(std::string_view user_code, std::string_view verification_uri, std::string_view complete)>;

struct DeviceAuthorizationResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  int64_t expires_in = 0;  // seconds
  int64_t interval = 0;    // seconds
};

struct ErrorResponse {
  std::string error;
  std::string error_description;
};

// The default wait between token requests when the server names none.
inline constexpr std::chrono::seconds kDefaultInterval{5};
// What each "slow_down" answer adds to the wait.
inline constexpr std::chrono::seconds kSlowDownStep{5};

struct Config {
  std::string client_id;
  std::string client_secret;
  std::string token_url;
  std::vector<std::string> scopes;
  // Added to each token request.
  platform::url::Values token_params;
  AuthStyle auth_style = AuthStyle::kAutoDetect;
  std::string device_auth_url;
  // Added to the device authorisation request.
  platform::url::Values device_auth_params;

  // The clock the code's lifetime is judged by and the wait between
  // polls; null means the system clock and a wait on the context.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(const platform::core::Context&, std::chrono::nanoseconds)> wait;

  platform::core::Result<Token> GetToken(const platform::core::Context& ctx, const Presenter& present) const;
};

// The device authorisation round trip alone, through the context's client.
platform::core::Result<DeviceAuthorizationResponse> RequestDeviceAuthorization(const platform::core::Context& ctx,
                                                                               std::string_view url,
                                                                               const platform::url::Values& form);

}  // namespace ambrell::oauth2::devicecode
