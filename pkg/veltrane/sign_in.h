// The sign-in operations of the invocation context: the browser sign-in
// with PKCE over a loopback callback, the device sign-in, and the
// revocation of the stored refresh token. The `login` and `logout`
// commands run them; their messages are the named templates "OpenBrowser",
// "PresentDeviceCode", "AuthorizeSuccess", "AuthorizeFailure" and
// "RevocationSuccess" of the root template set, rendered to out.
//
// Each changes only the configuration document in memory; the file is
// written when the command succeeds, so a failed sign-in leaves it as it
// was.
#pragma once

#include <ostream>
#include <string_view>

#include "pkg/veltrane/cli.h"
#include "platform/core/context.h"
#include "platform/core/error.h"

namespace veltrane {

// Where the browser is sent once the callback has saved the token.
inline constexpr std::string_view kSignInSuccessURL = "https://docs.veltrane.example/api/auth_success/";

// Sends the browser to the authorisation endpoint (only an https one, or
// plain http on a loopback host), waits for the callback on a loopback
// redirect URI of the client document, exchanges the code with its
// verifier and saves the token. A callback that fails (a wrong state, an
// error from the server, a failed exchange or save) is the result, after
// the browser has been told; so is the command's cancellation.
platform::core::Status AuthorizeCodeWithPKCE(CLI& cli, const platform::core::Context& ctx, std::ostream& out);

// Asks for a device code, presents it, polls until the user approves (or
// the server refuses, or the code expires) and saves the token.
platform::core::Status AuthorizeDeviceCode(CLI& cli, const platform::core::Context& ctx, std::ostream& out);

// Revokes the stored refresh token at the revocation endpoint (which must
// be https or on a loopback host) and removes the credential section;
// without a refresh token only the section is removed, silently. A failed
// revocation removes nothing.
platform::core::Status RevokeAuthorization(CLI& cli, const platform::core::Context& ctx, std::ostream& out);

}  // namespace veltrane
