/*
 * Builds the `config` command and runs it. NewConfigCommand binds the flags to a ConfigOptions
 * shared with the run closure, and RunConfig either streams the stored file or copies the CLI's
 * state into a ConfigView for the printer. The view's credential is turned into claims or redacted
 * before printing, so the order copy, decode, redact, print has to stay.
 */
#include "pkg/command/config.h"

#include <optional>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/value/record.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;

namespace {

namespace value = platform::value;

// What `config` prints of the context: each key only when set, and the
// credential always, in its printed form.
struct ConfigView {
  std::string server;
  std::string scope;
  std::optional<ambrell::oauth2::registration::SoftwareStatement> client;
  std::optional<ambrell::oauth2::AuthorizationServerMetadata> authorization_server;
  Credential credential;
};

// The pointer parameter is not read and only selects the overload. The static local builds the
// record once, on the first call.
const value::RecordType& DescribeRecord(const ConfigView*) {
  static const value::RecordType type =
      value::RecordBuilder<ConfigView>("veltrane.CLI")
          .Field("Server", &ConfigView::server, R"(json:"server,omitempty" yaml:"server,omitempty")")
          .Field("RequestedScopes", &ConfigView::scope, R"(json:"scope,omitempty" yaml:"scope,omitempty")")
          .Field("Client", &ConfigView::client, R"(json:"client,omitempty" yaml:"client,omitempty")")
          .Field("AuthorizationServer", &ConfigView::authorization_server,
                 R"(json:"authorization_server,omitempty" yaml:"authorization_server,omitempty")")
          .Field("Credential", &ConfigView::credential, R"(json:"credential" yaml:"credential")")
          .Build();
  return type;
}

struct ConfigOptions {
  bool raw = false;
  bool all = false;
  bool decode_jwt = false;
  // Secrets are redacted whether or not this is given; it stays accepted
  // for the scripts that pass it.
  bool redact = false;
  Printer printer;
};

Status RunConfig(CLI& cli, ConfigOptions& opts, Command& cmd) {
  std::ostream& out = cmd.OutOrStdout();
  // Raw output returns before the other flags are looked at, so --all and --decode-jwt have no
  // effect beside it.
  if (opts.raw) {
    auto written = cli.config_store.WriteTo(out);
    if (!written) return written.error();
    return {};
  }
  if (opts.all) {
    // A Status tests true when it holds an error, so a failed fetch ends the command before
    // anything is printed.
    if (Status st = cli.FetchServerMetadata(cmd.Context())) return st;
  } else {
    // Without --all the client document is dropped from the CLI object itself, so the copy below
    // finds nothing and the key is omitted. The authorization server document is left as it was
    // loaded.
    cli.client.reset();
  }
  ConfigView view;
  view.server = cli.server;
  view.scope = cli.requested_scopes;
  view.client = cli.client;
  view.authorization_server = cli.authorization_server;
  {
    // The lock covers just this copy; the braces release it before the decoding and printing,
    // which work on the view.
    std::lock_guard lock(cli.credential_mu);
    view.credential = cli.credential;
  }
  if (opts.decode_jwt) {
    if (Status st = view.credential.ExtractClaims()) return st;
  }
  // Decoded claims carry no secret; any other credential is shown
  // redacted, and an empty one as the empty object it is.
  const bool claims = view.credential.claims().IsMap() && !view.credential.claims().AsMap().empty();
  if (view.credential.Available() && !claims) view.credential.Redact();
  return opts.printer.Fprint(out, value::Ref(view));
}

}  // namespace

// The flags write through pointers into opts and the closure reads it after this function has
// returned, hence the shared pointer. cli is captured by reference and must outlive the command.
std::unique_ptr<Command> NewConfigCommand(CLI& cli) {
  auto opts = std::make_shared<ConfigOptions>();
  opts->printer = NewPrinter(cli, "");
  auto cmd = std::make_unique<Command>("config");
  cmd->short_text = "Show the CLI configuration";
  cmd->group_id = "setup";
  cmd->args = platform::cli::NoArgs();
  auto& flags = cmd->Flags();
  flags.BoolVar(&opts->raw, "raw", "", false, "display the raw configuration file");
  flags.BoolVar(&opts->all, "all", "", false, "show all configuration information").hidden = true;
  flags.BoolVar(&opts->decode_jwt, "decode-jwt", "", false, "show the JWT claims").hidden = true;
  flags.BoolVar(&opts->redact, "redact", "", false, "redact credentials");
  internal::shared::AddPrinterFlags(*cmd, opts->printer, {"yaml", "json", "go-template"});
  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>&) { return RunConfig(cli, *opts, c); };
  return cmd;
}

}  // namespace veltrane::command
