/*
 * Builds the hidden command that fetches the access token in force, decodes its claims locally and
 * prints them through a template. The flag variables, pre_run and run share one options object:
 * pre_run may replace the summary template, and run then fills whichever template is left with the
 * claims and the token itself.
 */
#include "pkg/command/whoami.h"

#include <string>

#include "ambrell/pkg/veltrane/profile.h"
#include "pkg/veltrane/printer.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;
using platform::value::Value;

namespace {

struct WhoAmIOptions {
  bool token = false;
  bool header = false;
  bool decode_jwt = false;
  Printer printer;
};

std::string TenantClaim() { return "https://" + std::string(ambrell::veltrane::kProductDomain) + "/claims/tenant"; }

// The tenant claim's name is a URL, full of dots and slashes, so the template looks it up with
// index instead of a dotted field.
std::string SummaryTemplate() {
  return "Issuer:  {{ .iss }}\nSubject: {{ .sub }}\nTenant:  {{ index . \"" + TenantClaim() + "\" }}\n";
}

Status RunWhoAmI(CLI& cli, WhoAmIOptions& opts, Command& cmd) {
  auto token = cli.TokenSource(cmd.Context())->GetToken();
  if (!token) return token.error();
  // The claims are decoded without checking the signature: they are only
  // shown, never trusted for anything.
  Credential view;
  view.static_credential.token = token->access_token;
  // Runs whatever the flags say, so --token too fails for a token whose claims cannot be
  // extracted.
  if (Status st = view.ExtractClaims()) return st;
  Value data = Value::MakeMap({{"access_token", Value(token->access_token)}});
  for (const auto& [key, claim] : view.claims().AsMap()) data.MutableMap().Set(key, claim);
  return opts.printer.Fprint(cmd.OutOrStdout(), data);
}

}  // namespace

std::unique_ptr<Command> NewWhoAmICommand(CLI& cli) {
  // Shared because the flag variables and both callbacks use the options after this function has
  // returned.
  auto opts = std::make_shared<WhoAmIOptions>();
  opts->printer = NewPrinter(cli, SummaryTemplate());
  auto cmd = std::make_unique<Command>("whoami");
  cmd->short_text = "Check current user";
  cmd->long_text = "Print information about the current user.";
  cmd->hidden = true;
  auto& flags = cmd->Flags();
  flags.BoolVar(&opts->token, "token", "", false, "print the access token").hidden = true;
  flags.BoolVar(&opts->header, "header", "H", false, "print the HTTP header (e.g. to pass to 'curl -H')").hidden = true;
  flags.BoolVar(&opts->decode_jwt, "decode-jwt", "", false, "show the JWT claims").hidden = true;
  cmd->pre_run = [opts](Command&, const std::vector<std::string>&) -> Status {
    // At most one branch applies, so --token wins over --header, and that over --decode-jwt.
    if (opts->token)
      opts->printer.template_text = "{{ .access_token }}";
    else if (opts->header)
      opts->printer.template_text = "Authorization: bearer {{ .access_token }}";
    else if (opts->decode_jwt)
      opts->printer.template_text = "{{ toPrettyJson . }}\n";
    return {};
  };
  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>&) { return RunWhoAmI(cli, *opts, c); };
  return cmd;
}

}  // namespace veltrane::command
