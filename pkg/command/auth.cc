/*
 * Builds the `auth` command tree, whose subcommands work on the OAuth clients held at the
 * authorization server's registration endpoint. Each run first gets that endpoint from the server
 * metadata and stops if there is none. Create registers a client and list walks those registered,
 * while revoke and inspect first turn their arguments into rows through one shared resolver.
 * Results are printed as AuthorizationRow values, by a printer that the command's flags and its
 * run function share.
 */
#include "pkg/command/auth.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ambrell/pkg/veltrane/client_token.h"
#include "pkg/command/auth_resolver.h"
#include "pkg/command/auth_row.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/parents.h"
#include "pkg/veltrane/authorization.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/text/output.h"
#include "platform/url/escape.h"
#include "tessold/pkg/writer/env_writer.h"

namespace veltrane::command {
namespace {

namespace core = platform::core;
namespace registration = ambrell::oauth2::registration;
namespace value = platform::value;
using platform::cli::Command;
using platform::core::Status;

constexpr std::string_view kScopeAnnotation = "Scope";
constexpr std::string_view kManageClients = "manage:clients";

// Each subcommand that talks to the registration endpoint calls this; the `auth` parent, which
// only groups them, does not.
void DeclareScope(Command& cmd) { cmd.annotations[std::string(kScopeAnnotation)] = kManageClients; }

// The metadata's registration endpoint, once the server metadata is known.
core::Result<std::string> RegistrationEndpoint(CLI& cli, const core::Context& ctx) {
  // A Status tests true when it holds an error. The fetch has to come first, because the lines
  // below dereference the metadata it provides.
  if (auto st = cli.FetchServerMetadata(ctx)) return core::Fail(st);
  // Without an endpoint a listing would find nothing and report success.
  if (cli.authorization_server->registration_endpoint.empty()) {
    return core::Fail("the authorization server does not offer client registration");
  }
  return cli.authorization_server->registration_endpoint;
}

// One client's registration: the endpoint, one slash, the id as a single
// escaped segment, so that an id can never reach another path or a query.
std::string ClientURI(std::string_view endpoint, std::string_view id) {
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  // An endpoint ending in "/register//" and the id "a/b" give "/register/a%2Fb": the trailing
  // slashes shrink to one and the slash in the id stays data.
  return std::string(endpoint) + "/" + platform::url::PathEscape(id);
}

// One command with two faces: `create NAME` prints the new client in the chosen format, and the
// alias `new-token` prints a ready-made token assignment. The name it was called by decides
// between them at run time.
std::unique_ptr<Command> NewAuthCreateCommand(CLI& cli) {
  struct Options {
    veltrane::Printer printer;
    std::string name;
  };
  // The flags write into these options after this function has returned, so they are held by a
  // shared pointer that the run function keeps alive.
  auto opts = std::make_shared<Options>();
  opts->printer = NewPrinter(cli, "");
  auto cmd = std::make_unique<Command>("create NAME");
  cmd->aliases = {"new-token"};
  cmd->suggest_for = {"add", "new"};
  cmd->short_text = "Create an authorization";
  DeclareScope(*cmd);
  // Exactly one non-empty name is accepted, which is what lets the run function read args.at(0)
  // without a check of its own.
  cmd->args = [](const Command&, const std::vector<std::string>& args) -> Status {
    if (args.empty()) return core::New("you must supply a name for the authorization");
    if (args.size() > 1) return core::New("you must supply exactly one name for the authorization");
    if (args[0].empty()) return core::New("you must supply a non-empty name for the authorization");
    if (args[0] == "token") {
      return core::New(core::Sprintf("the authorization name %q is reserved, please choose another name", args[0]));
    }
    return {};
  };
  internal::shared::AddPrinterFlags(*cmd, opts->printer, {"yaml", "json", "token"});
  cmd->Flags().StringVar(&opts->name, "name", "", "",
                         "`name` to use for registration (ignored unless invoked as 'new-token')");
  (void)cmd->Flags().MarkHidden("name");
  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>& args) -> Status {
    // Work on a copy, so that the changes for new-token below do not alter the options the flags
    // are bound to.
    veltrane::Printer printer = opts->printer;
    std::string name = args.at(0);
    // Under the alias the output format and template are fixed, whatever the flags say, and the
    // name comes from the hidden --name flag, empty when that is not given.
    if (c.CalledAs() == "new-token") {
      printer.output_format = "token";
      printer.template_text = "VELTRANE_TOKEN={{ . }}\n";
      name = opts->name;
    }
    // The format is compared without regard to case, so "Token" selects the token branch as well.
    const bool token = core::ToLowerAscii(printer.output_format) == "token";
    const core::Context ctx = c.Context();
    auto endpoint = RegistrationEndpoint(cli, ctx);
    if (!endpoint) return endpoint.error();
    registration::Client client;
    client.metadata.client_name = name;
    // With this grant the client signs in with its own id and secret, with no user taking part.
    client.metadata.grant_types = {"client_credentials"};
    // OAuth writes a scope list as one string with spaces between: {"a", "b"} becomes "a b". Only
    // the token output asks for scopes; otherwise the field stays unset.
    if (token) client.metadata.scope = fmt::format("{}", fmt::join(cli.ClientScopes(), " "));
    auto info = registration::Config{.registration_endpoint = *endpoint}.Register(ctx, client);
    if (!info) return info.error();
    AuthorizationRow row = NewAuthorizationRow(*info, cli.Address());
    // The token is made from the row's claims and for this CLI's environment; the resolver later
    // opens tokens with the same environment.
    if (token) {
      auto sealed = ambrell::veltrane::EncodeClientToken(row.values.Claims(), cli.environment);
      if (!sealed) return sealed.error();
      // The value printed is the token string itself, not a row, so "{{.}}" stands for the whole
      // token. That default adds no line break, whereas the new-token template brings its own.
      veltrane::Printer message = NewPrinter(cli, printer.template_text.empty() ? "{{.}}" : printer.template_text);
      return message.Fprint(c.OutOrStdout(), value::Value::String(*sealed));
    }
    return printer.Fprint(c.OutOrStdout(), value::Ref(row));
  };
  return cmd;
}

// Lists every registered client as one table or document. The rows are gathered in full before
// printing, so a listing that fails halfway prints none of them.
std::unique_ptr<Command> NewAuthListCommand(CLI& cli) {
  auto printer = std::make_shared<veltrane::Printer>(NewPrinter(cli, ""));
  auto cmd = std::make_unique<Command>("list");
  cmd->aliases = {"ls"};
  cmd->suggest_for = {"get"};
  cmd->short_text = "List authorizations";
  cmd->args = platform::cli::NoArgs();
  DeclareScope(*cmd);
  internal::shared::AddPrinterFlags(*cmd, *printer);
  cmd->run = [&cli, printer](Command& c, const std::vector<std::string>&) -> Status {
    const core::Context ctx = c.Context();
    auto endpoint = RegistrationEndpoint(cli, ctx);
    if (!endpoint) return endpoint.error();
    AuthorizationOutput out;
    registration::RegistrationAPI api{*endpoint};
    if (auto st = api.ForEachClient(ctx, [&](const registration::ClientInformationResponse& info) -> Status {
          out.items.push_back(NewAuthorizationRow(info, cli.Address()));
          return {};
        })) {
      return st;
    }
    // No issue time is no age, shown as such rather than as a blank cell.
    for (auto& row : out.items) {
      if (row.age.empty()) row.age = "-";
    }
    return printer->Fprint(c.OutOrStdout(), value::Ref(out));
  };
  return cmd;
}

// The registration endpoint and the rows every argument names, in
// argument order.
struct Resolved {
  std::string endpoint;
  std::vector<AuthorizationRow> rows;
};

// One resolver serves all arguments, so standard input and the list of clients are each read at
// most once. The first argument that fails ends the whole call. One that names nothing adds no
// rows, and a client named twice appears twice, which callers must allow for.
core::Result<Resolved> Resolve(CLI& cli, const core::Context& ctx, const std::vector<std::string>& args) {
  auto endpoint = RegistrationEndpoint(cli, ctx);
  if (!endpoint) return core::Fail(endpoint.error());
  Resolved out{.endpoint = *endpoint};
  ClientResolver resolver(*endpoint, std::cin, cli.Address(), cli.environment);
  for (const auto& arg : args) {
    auto found = resolver.Extract(ctx, arg);
    if (!found) return core::Fail(found.error());
    for (auto& r : *found) out.rows.push_back(std::move(r));
  }
  return out;
}

// Resolves all arguments before the first deletion, so a failure while resolving revokes nothing.
// After that the clients are handled one at a time.
std::unique_ptr<Command> NewAuthRevokeCommand(CLI& cli) {
  auto cmd = std::make_unique<Command>("revoke AUTHORIZATION...");
  cmd->suggest_for = {"rm", "delete"};
  cmd->short_text = "Revoke authorizations";
  cmd->args = platform::cli::MinimumNArgs(1);
  DeclareScope(*cmd);
  cmd->valid_args_function = [&cli](Command& c, const std::vector<std::string>&,
                                    std::string_view to_complete) -> platform::cli::Completions {
    platform::cli::Completions result;
    // Set before anything can fail, so that an early return does not make the shell offer file
    // names.
    result.directive = platform::cli::ShellCompDirective::kNoFileComp;
    const core::Context ctx = c.Context();
    auto endpoint = RegistrationEndpoint(cli, ctx);
    if (!endpoint) return result;
    // Candidates are collected apart from the result and handed over only when the listing
    // succeeds; a partial list is never offered. Matching is by id prefix, and the name after the
    // tab is the description the shell shows.
    std::vector<std::string> found;
    registration::RegistrationAPI api{*endpoint};
    if (api.ForEachClient(ctx, [&](const registration::ClientInformationResponse& info) -> Status {
          if (info.client_id.starts_with(to_complete))
            found.push_back(info.client_id + "\t" + info.metadata.client_name);
          return {};
        })) {
      return result;
    }
    result.values = std::move(found);
    return result;
  };
  cmd->run = [&cli](Command& c, const std::vector<std::string>& args) -> Status {
    const core::Context ctx = c.Context();
    auto resolved = Resolve(cli, ctx, args);
    if (!resolved) return resolved.error();
    registration::RegistrationAPI api{resolved->endpoint};
    veltrane::Printer printer = NewPrinter(cli, "Authorization \"{{ .ClientName }}\" ({{ .ClientID }}) revoked.\n");
    // A client named by two arguments (its name and its id, say) is
    // revoked once: reading it again after its deletion would fail a run
    // that did all it was asked.
    std::set<std::string> seen;
    for (const auto& row : resolved->rows) {
      // The second member of the insert result is false when the id is already in the set.
      if (!seen.insert(row.client_id).second) continue;
      // Read without a token: the answer carries the one that deletes.
      auto info = registration::Read(ctx, ClientURI(resolved->endpoint, row.client_id), "");
      if (!info) return info.error();
      // The deletion goes to the link the server returned, not to the address built above, so
      // without it there is nothing to send the request to.
      if (info->registration_client_uri.empty()) {
        return core::New("malformed response, missing registration client link");
      }
      // The client's own registration access token authorises its deletion;
      // the signed-in user's token must not replace it on the way out.
      const core::Context delete_ctx = info->registration_access_token.empty() ? ctx : WithoutAuthorization(ctx);
      // A failure ends the run here. Clients handled earlier stay revoked, and their lines are
      // already printed.
      if (auto st = api.Delete(delete_ctx, info->registration_client_uri, info->registration_access_token)) {
        return st;
      }
      // Built from the answer read before the deletion, because a row resolved from a token has no
      // client name to print.
      AuthorizationRow revoked = NewAuthorizationRow(*info, cli.Address());
      if (auto st = printer.Fprint(c.OutOrStdout(), value::Ref(revoked))) return st;
    }
    return {};
  };
  return cmd;
}

// Shows what the arguments resolve to. A token or file that holds the credentials is shown from
// its own content; the registered clients are asked only when neither fits.
std::unique_ptr<Command> NewAuthInspectCommand(CLI& cli) {
  auto printer = std::make_shared<veltrane::Printer>(NewPrinter(cli, ""));
  auto cmd = std::make_unique<Command>("inspect AUTHORIZATION...");
  cmd->short_text = "Inspect existing authorizations";
  cmd->hidden = true;
  cmd->args = platform::cli::MinimumNArgs(1);
  DeclareScope(*cmd);
  internal::shared::AddPrinterFlags(*cmd, *printer, {"", "yaml", "json", "env"});
  cmd->run = [&cli, printer](Command& c, const std::vector<std::string>& args) -> Status {
    const core::Context ctx = c.Context();
    auto resolved = Resolve(cli, ctx, args);
    if (!resolved) return resolved.error();
    std::vector<AuthorizationRow>& rows = resolved->rows;
    const std::string format = core::ToLowerAscii(printer->output_format);
    if (format == "env") {
      // Several authorizations would assign the same variables over one another. No rows at all is
      // refused here too.
      if (rows.size() != 1) return core::New("environment output is only available for a single authorization");
      // The values as their Secret, whose variables the resource writer
      // prints as assignments a shell can read back.
      auto secret = config::ValuesToSecret(*rows.front().values.MarshalYAML());
      if (!secret) return secret.error();
      // For this format the printer's template text carries the shell whose syntax the assignments
      // follow.
      tessold::writer::EnvWriter env{.writer = platform::text::ToStream(c.OutOrStdout()),
                                     .shell = printer->template_text,
                                     .environment = cli.environment,
                                     .secrets = true};
      return env.Write({*secret});
    }
    // Only the default table gets dashes. A row from a token has neither name nor age, and one
    // from a file has no age.
    if (format.empty()) {
      for (auto& row : rows) {
        if (row.client_name.empty()) row.client_name = "-";
        if (row.age.empty()) row.age = "-";
      }
    }
    // A single row is printed as a bare object; none or several are wrapped in an items list.
    if (rows.size() == 1 && (format == "yaml" || format == "json")) {
      return printer->Fprint(c.OutOrStdout(), value::Ref(rows.front()));
    }
    AuthorizationOutput out{std::move(rows)};
    return printer->Fprint(c.OutOrStdout(), value::Ref(out));
  };
  return cmd;
}

}  // namespace

// The subcommands keep a reference to cli and use it when they run, so it must outlive the
// returned command.
std::unique_ptr<Command> NewAuthCommand(CLI& cli) {
  auto cmd = std::make_unique<Command>("auth");
  cmd->aliases = {"authorization", "az"};
  cmd->group_id = "setup";
  cmd->short_text = "Manage authorizations";
  MarkParent(*cmd);
  cmd->AddCommand(NewAuthCreateCommand(cli));
  cmd->AddCommand(NewAuthListCommand(cli));
  cmd->AddCommand(NewAuthRevokeCommand(cli));
  cmd->AddCommand(NewAuthInspectCommand(cli));
  return cmd;
}

}  // namespace veltrane::command
