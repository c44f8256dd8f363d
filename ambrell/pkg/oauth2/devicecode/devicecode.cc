/*
 * Signs a user in through a second device: RequestDeviceAuthorization posts the client's form and
 * returns the codes, then Config::GetToken shows them and polls the token endpoint until a token
 * arrives, the context ends, the server gives a final error or the code's lifetime runs out. The
 * DescribeRecord functions map JSON names to fields, both for the device answer and for the error
 * body that decides whether polling goes on. Clock and wait come from the config when set, so the
 * loop can run without real delays.
 */
#include "ambrell/pkg/oauth2/devicecode/devicecode.h"

#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/oauth2/retrieve_error.h"
#include "platform/core/format.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/json/reader.h"
#include "platform/value/record.h"

namespace ambrell::oauth2::devicecode {

namespace core = platform::core;
namespace http = platform::http;
namespace url = platform::url;
namespace value = platform::value;

// The argument is unnamed because only its type matters: it selects the overload. The static is
// built once, on the first call, and the returned reference stays valid afterwards.
const value::RecordType& DescribeRecord(const DeviceAuthorizationResponse*) {
  static const value::RecordType type =
      value::RecordBuilder<DeviceAuthorizationResponse>("devicecode.deviceAuthorizationResponse")
          .Field("DeviceCode", &DeviceAuthorizationResponse::device_code, R"(json:"device_code")")
          .Field("UserCode", &DeviceAuthorizationResponse::user_code, R"(json:"user_code")")
          .Field("VerificationURI", &DeviceAuthorizationResponse::verification_uri, R"(json:"verification_uri")")
          .Field("VerificationURIComplete", &DeviceAuthorizationResponse::verification_uri_complete,
                 R"(json:"verification_uri_complete,omitempty")")
          .Field("ExpiresIn", &DeviceAuthorizationResponse::expires_in, R"(json:"expires_in")")
          .Field("Interval", &DeviceAuthorizationResponse::interval, R"(json:"interval,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ErrorResponse*) {
  static const value::RecordType type =
      value::RecordBuilder<ErrorResponse>("devicecode.errorResponse")
          .Field("Error", &ErrorResponse::error, R"(json:"error")")
          .Field("ErrorDescription", &ErrorResponse::error_description, R"(json:"error_description,omitempty")")
          .Build();
  return type;
}

namespace {

// Testing out for emptiness avoids a leading space: "openid" and "offline_access" give "openid
// offline_access", the form OAuth expects for scope.
std::string JoinScopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const std::string& s : scopes) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

}  // namespace

core::Result<DeviceAuthorizationResponse> RequestDeviceAuthorization(const core::Context& ctx, std::string_view u,
                                                                     const url::Values& form) {
  auto req = http::NewRequest(ctx, "POST", u, form.Encode());
  if (!req) return core::Fail(req.error());
  req->header.Set("Content-Type", "application/x-www-form-urlencoded");
  static const http::Client kDefault;
  auto client = HTTPClientFrom(ctx);
  auto resp = (client ? *client : kDefault).Do(*req);
  if (!resp) {
    // When the context has ended, its own error is returned in place of the transport's, so a
    // caller can tell cancellation from a network failure.
    if (core::Status done = ctx.Err()) return core::Fail(done);
    return core::Fail(resp.error());
  }
  // Read with a limit of 1,048,576 bytes and released before the checks below, so that none of
  // their returns leaves the body open.
  auto body = http::ReadAll(*resp->body, 1 << 20);
  resp->body.reset();
  if (!body)
    return core::Fail(
        core::WithCause("device: cannot fetch device authorization: " + body.error().Message(), body.error()));
  if (resp->status_code < 200 || resp->status_code > 299) {
    return core::Fail(core::Sprintf("device: cannot fetch device authorization: %d", resp->status_code));
  }
  DeviceAuthorizationResponse da;
  if (core::Status err = platform::json::Unmarshal(*body, da)) return core::Fail(err);
  // Polling needs the device code and the user needs the other two. expires_in and interval may
  // stay 0: GetToken then sets no deadline and waits kDefaultInterval.
  if (da.device_code.empty()) return core::Fail("device: server response missing device_code");
  if (da.user_code.empty()) return core::Fail("device: server response missing user_code");
  if (da.verification_uri.empty()) return core::Fail("device: server response missing verification_uri");
  return da;
}

core::Result<Token> Config::GetToken(const core::Context& ctx, const Presenter& present) const {
  url::Values form{{"client_id", {client_id}}};
  if (!scopes.empty()) form.Set("scope", JoinScopes(scopes));
  // Assigned last and as whole lists, so an extra parameter named client_id or scope replaces the
  // value set above.
  for (const auto& [key, values] : device_auth_params.map()) form.map()[key] = values;
  auto da = RequestDeviceAuthorization(ctx, device_auth_url, form);
  if (!da) return core::Fail(da.error());
  if (present) present(da->user_code, da->verification_uri, da->verification_uri_complete);

  using Clock = std::chrono::steady_clock;
  auto clock = now ? now : [] { return Clock::now(); };
  // The result of the wait is dropped because the loop checks the context again before its next
  // request.
  auto pause = wait ? wait : [](const core::Context& c, std::chrono::nanoseconds d) { (void)c.WaitFor(d); };
  // The code is good for expires_in seconds; polling beyond that could only
  // hear expired_token, and a server that never says so would keep the
  // command waiting for ever.
  const std::optional<Clock::time_point> deadline =
      da->expires_in > 0 ? std::optional(clock() + std::chrono::seconds(da->expires_in)) : std::nullopt;
  std::chrono::nanoseconds interval = da->interval > 0 ? std::chrono::seconds(da->interval) : kDefaultInterval;

  for (;;) {
    if (core::Status done = ctx.Err()) return core::Fail(done);
    // Copied anew each round, since the list is moved into RetrieveToken. Here the extras come
    // first and the grant's own fields are set over them, the reverse of the device request.
    url::Values params = token_params;
    params.Set("grant_type", "urn:ietf:params:oauth:grant-type:device_code");
    params.Set("device_code", da->device_code);
    if (!scopes.empty()) params.Set("scope", JoinScopes(scopes));
    auto token = RetrieveToken(ctx, client_id, client_secret, token_url, std::move(params), auth_style);
    if (token) return token;

    const RetrieveError* answer = core::As<RetrieveError>(token.error());
    // Only a RetrieveError carries a server answer to examine; other failures end the polling at
    // once.
    if (!answer) return core::Fail(token.error());
    ErrorResponse er;
    if (core::Status err = platform::json::Unmarshal(answer->body(), er)) return core::Fail(err);
    // The longer wait stays for later rounds: from 5 seconds, two such answers lead to 15.
    if (er.error == "slow_down") interval += kSlowDownStep;
    if (er.error != "authorization_pending" && er.error != "slow_down") return core::Fail(token.error());
    // Tested before the pause, so nobody waits for a request that would come too late: with a
    // 600-second code and a 5-second interval, a refusal at 595 seconds already ends the loop.
    if (deadline && clock() + interval >= *deadline) {
      return core::Fail(core::Sprintf("device: the code %s expired after %d seconds before the sign-in was approved",
                                      da->user_code, da->expires_in));
    }
    pause(ctx, interval);
  }
}

}  // namespace ambrell::oauth2::devicecode
