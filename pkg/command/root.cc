#include "pkg/command/root.h"

#include "ambrell/pkg/authorization/vendor_config.h"
#include "ambrell/pkg/command/environment.h"
#include "ambrell/pkg/command/parse_config.h"
#include "ambrell/pkg/config/file.h"
#include "ambrell/pkg/config/parse.h"
#include "ambrell/pkg/config/storage.h"
#include "ambrell/pkg/ht/products.h"
#include "pkg/veltrane/authorization.h"
#include "platform/cli/completion.h"
#include "platform/log/logger.h"
#include "platform/value/record.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;

namespace {

namespace value = platform::value;

// The configuration file's keys the context reads, as the file has them,
// and the variables its fields read, in the order the root help lists
// them. The loader fills it and ApplySections hands it to the context.
struct FileSections {
  // The context's own store, held without ownership, so that the post-run
  // hook closes the store the loader opened.
  std::shared_ptr<ambrell::config::Storage> store;
  std::string request_id;
  std::optional<std::string> server;
  std::optional<std::string> scope;
  std::optional<value::Value> client;
  std::optional<value::Value> authorization_server;
  std::optional<value::Value> credential;
  std::string token, client_id, client_secret;
};

const value::RecordType& DescribeRecord(const FileSections*) {
  static const value::RecordType type =
      value::RecordBuilder<FileSections>("veltrane.CLI")
          .Field("ConfigStore", &FileSections::store, R"(json:"-")")
          .Field("RequestID", &FileSections::request_id,
                 R"(json:"-" env:"REQUEST_ID_HEADER_NAME" envDefault:"X-Request-ID")")
          .Field("Server", &FileSections::server, R"(json:"server,omitempty" env:"VELTRANE_SERVER")")
          .Field("RequestedScopes", &FileSections::scope, R"(json:"scope,omitempty" env:"VELTRANE_CLI_SCOPE")")
          .Field("Client", &FileSections::client, R"(json:"client,omitempty")")
          .Field("AuthorizationServer", &FileSections::authorization_server, R"(json:"authorization_server,omitempty")")
          .Field("Credential", &FileSections::credential, R"(json:"credential,omitempty")")
          .Field("Token", &FileSections::token, R"(json:"-" env:"VELTRANE_TOKEN")")
          .Field("ClientID", &FileSections::client_id, R"(json:"-" env:"VELTRANE_CLIENT_ID")")
          .Field("ClientSecret", &FileSections::client_secret, R"(json:"-" env:"VELTRANE_CLIENT_SECRET")")
          .Build();
  return type;
}

// The file's keys first, then the variables that are set over them.
Status ApplySections(CLI& cli, const FileSections& s) {
  value::Value document = value::Value::MakeMap();
  value::Map& keys = document.MutableMap();
  if (s.server) keys.Set("server", *s.server);
  if (s.scope) keys.Set("scope", *s.scope);
  if (s.client) keys.Set("client", *s.client);
  if (s.authorization_server) keys.Set("authorization_server", *s.authorization_server);
  if (s.credential) keys.Set("credential", *s.credential);
  if (Status st = cli.DecodeConfig(document)) return st;
  cli.request_id_header = s.request_id;
  std::lock_guard lock(cli.credential_mu);
  if (!s.token.empty()) cli.credential.static_credential.token = s.token;
  if (!s.client_id.empty()) cli.credential.client_credential.client_id = s.client_id;
  if (!s.client_secret.empty()) cli.credential.client_credential.client_secret = s.client_secret;
  return {};
}

}  // namespace

platform::cli::RunFunc LoadConfiguration(CLI& cli) {
  auto sections = std::make_shared<FileSections>();
  auto load = ambrell::command::ParseConfigE(
      *sections, {ambrell::config::WithEnvironment(cli.environment),
                  ambrell::config::WithHandler([&cli](FileSections& s) { return ApplySections(cli, s); }),
                  ambrell::authorization::VendorConfig()});
  return [&cli, sections, load](Command& cmd, const std::vector<std::string>& args) -> Status {
    // Each load starts from nothing a previous one read.
    *sections = FileSections{};
    sections->store = std::shared_ptr<ambrell::config::Storage>(std::shared_ptr<void>(), &cli.config_store);
    cli.config_store.ConfigFile = cli.config_file;
    return load(cmd, args);
  };
}

std::string ResolveConfigPath(const std::string& name, const platform::core::Environment& env) {
  if (name.empty()) return "";
  // The file the loader opens, so help shows where the configuration is.
  auto file = ambrell::config::File::New(name, "veltrane", env);
  return file ? file->Name() : "";
}

std::unique_ptr<Command> NewRootCommand(CLI& cli, RunMode mode) {
  // Registers the context's variables for the root help.
  platform::cli::RunFunc load = LoadConfiguration(cli);
  auto root = std::make_unique<Command>("veltrane");
  root->short_text = "Rightsizing and load testing for Kubernetes, from the command line";
  root->long_text = "Command line interface for the Veltrane products.";
  root->persistent_pre_run = [&cli, load](Command& cmd, const std::vector<std::string>& args) -> Status {
    platform::core::Context ctx = cmd.Context();
    // The request-identifier layer takes its header from the configuration,
    // so the configuration is loaded before the chain is built.
    if (Status st = load(cmd, args)) return st;
    cli.Connect(ctx, ambrell::ht::UserAgent(ctx), platform::log::Global());
    Status st = cli.ProcessCredentials(ctx);
    if (!st || cmd.Name() != platform::cli::kShellCompRequestCmd) return st;
    // Completion never fails the shell's request: it goes on without the
    // credential it could not prepare (nothing unprocessed is sent), and
    // what needs one offers nothing.
    platform::log::Global().Debug().Err(st).Msg("Completing without credentials");
    std::lock_guard lock(cli.credential_mu);
    cli.credential = Credential{};
    return {};
  };
  // Rewrites the file from the document in memory, only after success.
  root->persistent_post_run = [&cli](Command&, const std::vector<std::string>&) -> Status {
    std::lock_guard lock(cli.credential_mu);
    return cli.config_store.Close();
  };
  auto& flag = root->PersistentFlags().StringVar(&cli.config_file, "vlconfig", "", cli.config_file,
                                                 "configuration `file` to use");
  flag.def_value.clear();
  (void)root->MarkFlagFilename("vlconfig");
  if (cli.environment.Get("CI") != "true") flag.def_value = ResolveConfigPath(cli.config_file, cli.environment);
  for (std::string_view name : ListEndpointEnvVars()) ambrell::command::Environment().AddName(name);
  for (std::string_view name : ListPerftestEnvVars()) ambrell::command::Environment().AddName(name);
  return root;
}

}  // namespace veltrane::command
