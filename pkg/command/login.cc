/*
 * Builds the login and logout commands and carries out a login. NewLoginCommand binds the flags
 * and templates and hands over to RunLogin, which refuses client credentials, resolves the server
 * with LoginServer, sets it on the CLI, drops the credential if the server changed and runs the
 * sign-in the flags select. Logout revokes first and clears the server last. Both commands keep a
 * reference to the CLI, so it must outlive them.
 */
#include "pkg/command/login.h"

#include "pkg/veltrane/discovery/documents.h"
#include "pkg/veltrane/sign_in.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;

namespace {

// Names are written in lower case, because LoginServer lowers the argument before comparing. The
// list does not own its elements; they stay valid because the table below is initialised in place.
struct ServerAlias {
  std::string_view environment;
  std::initializer_list<std::string_view> names;
};

constexpr std::string_view kProduction = "production";

const ServerAlias kServerAliases[] = {
    {"production", {"prod", "production"}},
    {"staging", {"stage", "staging"}},
    {"development", {"dev", "dev1", "dev-1", "development"}},
};

// Gives an empty string for a name that discovery::Environments() does not list, so the
// environments in kServerAliases have to match its names exactly.
std::string APIBaseURL(std::string_view environment) {
  for (const auto& env : discovery::Environments())
    if (env.name == environment) return std::string(env.api_base_url);
  return "";
}

// The lock ends with the return, which lets RunLogin take credential_mu again when it resets the
// credential.
bool UsesClientCredentials(CLI& cli) {
  std::lock_guard lock(cli.credential_mu);
  return cli.credential.client_credential.Available();
}

struct LoginOptions {
  bool url = false;
  bool qr = false;
};

Status RunLogin(CLI& cli, const LoginOptions& opts, Command& cmd, const std::vector<std::string>& args) {
  if (UsesClientCredentials(cli)) return platform::core::New("login is unavailable when using client credentials");
  const std::string server = LoginServer(args.empty() ? std::string_view() : std::string_view(args[0]));
  // Compared before SetServer, while cli.server is still the server used until now.
  const bool other_server = server != cli.server;
  if (Status st = cli.SetServer(server)) return st;
  if (other_server) {
    // A token of one server is never sent to another: whatever the old
    // server issued is dropped now, and the sign-in's token replaces it.
    std::lock_guard lock(cli.credential_mu);
    cli.credential = Credential{};
  }
  const platform::core::Context& ctx = cmd.Context();
  std::ostream& out = cmd.OutOrStderr();
  Status err;
  if (opts.qr) {
    // Redefines PresentDeviceCode to delegate to the QR template, so the same AuthorizeDeviceCode
    // call serves both flags. Testing qr first makes it win when --url is given too.
    if (Status st = cli.templates.Parse(
            R"({{ define "PresentDeviceCode" }}{{ template "PresentDeviceCodeWithQR" . }}{{ end }})"))
      return st;
    err = AuthorizeDeviceCode(cli, ctx, out);
  } else if (opts.url) {
    err = AuthorizeDeviceCode(cli, ctx, out);
  } else {
    err = AuthorizeCodeWithPKCE(cli, ctx, out);
  }
  // Written after a failed sign-in as well; the error is returned only afterwards.
  out << "\n";
  out.flush();
  return err;
}

}  // namespace

std::string LoginServer(std::string_view argument) {
  if (argument.empty()) return APIBaseURL(kProduction);
  const std::string lower = platform::core::ToLowerAscii(argument);
  for (const ServerAlias& alias : kServerAliases)
    for (std::string_view name : alias.names)
      if (lower == name) return APIBaseURL(alias.environment);
  return std::string(argument);
}

std::unique_ptr<Command> NewLoginCommand(CLI& cli) {
  // Shared, because the flags write through these pointers and the run closure reads them after
  // this function has returned.
  auto opts = std::make_shared<LoginOptions>();
  auto cmd = std::make_unique<Command>("login [SERVER]");
  cmd->short_text = "Create an authorization";
  cmd->group_id = "setup";
  cmd->args = platform::cli::MaximumNArgs(1);
  cmd->annotations = {
      {"Scope", "offline_access"},
      {"template.OpenBrowser", "Opening your default browser to visit:\n\n\t{{ openBrowser .url }}\n\n"},
      {"template.PresentDeviceCode",
       "Go to the following link in your browser:\n\n\t{{ .verificationURI }}\n\nEnter verification code:\n\n\t{{ "
       ".userCode }}\n\n"},
      {"template.PresentDeviceCodeWithQR",
       "{{ qr .verificationURIComplete }}\n\nYour verification code is:\n\n\t{{ .userCode }}\n\nIf you are having "
       "problems scanning, use your browser to visit: {{ .verificationURI }}\n"},
      {"template.AuthorizeSuccess", "You are now logged in.\n"},
      {"template.AuthorizeFailure", "An error occurred, please try again.\n"},
  };
  cmd->Flags().BoolVar(&opts->url, "url", "", false, "display the URL instead of opening a browser");
  cmd->Flags().BoolVar(&opts->qr, "qr", "", false, "display a QR code instead of opening a browser");
  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>& args) { return RunLogin(cli, *opts, c, args); };
  return cmd;
}

std::unique_ptr<Command> NewLogoutCommand(CLI& cli) {
  auto cmd = std::make_unique<Command>("logout");
  cmd->short_text = "Revoke an authorization";
  cmd->group_id = "setup";
  cmd->args = platform::cli::NoArgs();
  cmd->annotations = {{"template.RevocationSuccess", "Revoked refresh token.\n"}};
  cmd->run = [&cli](Command& c, const std::vector<std::string>&) -> Status {
    if (UsesClientCredentials(cli)) return platform::core::New("logout is unavailable when using client credentials");
    // A failed revocation returns here, before the server is cleared, so logout can be tried
    // again.
    if (Status st = RevokeAuthorization(cli, c.Context(), c.OutOrStderr())) return st;
    return cli.SetServer("");
  };
  return cmd;
}

}  // namespace veltrane::command
