#include "pkg/command/root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ambrell/pkg/command/environment.h"
#include "ambrell/pkg/command/user_agent.h"
#include "ambrell/pkg/config/storage.h"
#include "ambrell/pkg/logs/access_log.h"
#include "ambrell/pkg/middleware/request_id.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/authorization.h"
#include "platform/log/logger.h"
#include "platform/http/transport.h"
#include "platform/value/record.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;

namespace {

namespace value = platform::value;

// The variables the context's fields read, for the root help's listing.
struct FieldEnvironment {
  std::string request_id, server, scope, token, client_id, client_secret;
};

const value::RecordType& DescribeRecord(const FieldEnvironment*) {
  static const value::RecordType type =
      value::RecordBuilder<FieldEnvironment>("veltrane.FieldEnvironment")
          .Field("RequestID", &FieldEnvironment::request_id,
                 R"(env:"REQUEST_ID_HEADER_NAME" envDefault:"X-Request-ID")")
          .Field("Server", &FieldEnvironment::server, R"(env:"VELTRANE_SERVER")")
          .Field("RequestedScopes", &FieldEnvironment::scope, R"(env:"VELTRANE_CLI_SCOPE")")
          .Field("Token", &FieldEnvironment::token, R"(env:"VELTRANE_TOKEN")")
          .Field("ClientID", &FieldEnvironment::client_id, R"(env:"VELTRANE_CLIENT_ID")")
          .Field("ClientSecret", &FieldEnvironment::client_secret, R"(env:"VELTRANE_CLIENT_SECRET")")
          .Build();
  return type;
}

const char* SetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The environment wins over the file for every variable that is set.
void ApplyEnvironment(CLI& cli) {
  if (const char* v = SetEnv("VELTRANE_SERVER")) cli.server = v;
  if (const char* v = SetEnv("VELTRANE_CLI_SCOPE")) cli.requested_scopes = v;
  const char* header = SetEnv("REQUEST_ID_HEADER_NAME");
  cli.request_id_header = header ? header : "X-Request-ID";
  std::lock_guard lock(cli.credential_mu);
  if (const char* v = SetEnv("VELTRANE_TOKEN")) cli.credential.static_credential.token = v;
  if (const char* v = SetEnv("VELTRANE_CLIENT_ID")) cli.credential.client_credential.client_id = v;
  if (const char* v = SetEnv("VELTRANE_CLIENT_SECRET")) cli.credential.client_credential.client_secret = v;
}

}  // namespace

Status LoadConfiguration(CLI& cli, Command& cmd) {
  cli.config_store.ConfigFile = cli.config_file;
  value::Value document;
  Status st = cli.config_store.OpenInto(cmd.Root().Name(), document);
  if (!st) st = cli.DecodeConfig(document);
  if (st) {
    // Help, version and completion still run on a broken file, so the user
    // can read about the program that reports it.
    const std::string name = cmd.Name();
    if (name != "help" && name != "version" && name != "completion") return st;
    cmd.ErrOrStderr() << "Error: " << st.Message() << "\n";
  }
  ApplyEnvironment(cli);
  return {};
}

std::string ResolveConfigPath(const std::string& name) {
  if (name.empty()) return "";
  namespace fs = std::filesystem;
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    return ec ? "" : p.lexically_normal().string();
  }
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') dir = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) dir = std::string(home) + "/.config";
  else return "";
  return dir + "/veltrane/" + name;
}

std::shared_ptr<platform::http::Transport> BuildTransportChain(CLI& cli, const platform::core::Context& ctx,
                                                               Command& root,
                                                               std::shared_ptr<platform::http::Transport> base) {
  // Trace mode is whatever lets trace events through the process logger.
  const platform::log::Logger logger = platform::log::Global();
  const bool trace = logger.Enabled(platform::log::kTrace);
  if (trace) {
    // The OAuth client logs around its cache, so a request it serves from
    // the cache is logged once and a miss twice.
    ambrell::oauth2::WrapHTTPClientTransport(ctx, [&](std::shared_ptr<platform::http::Transport> inner) {
      return std::make_shared<ambrell::logs::AccessLogRoundTripper>(logger, platform::log::kTrace, std::move(inner));
    });
    base = std::make_shared<ambrell::logs::AccessLogRoundTripper>(logger, platform::log::kTrace, base);
  }
  auto chain = cli.NewTransport(ctx, base);
  if (trace) {
    ambrell::middleware::RequestID ids;
    ids.HeaderName = cli.request_id_header;
    chain = ids.Transport(chain);
  }
  return std::make_shared<ambrell::command::UserAgentTransport>(&root, chain);
}

std::unique_ptr<Command> NewRootCommand(CLI& cli, RunMode mode) {
  ambrell::command::AddEnvironmentVariables(static_cast<const FieldEnvironment*>(nullptr));
  auto root = std::make_unique<Command>("veltrane");
  root->short_text = "Rightsizing and load testing for Kubernetes, from the command line";
  root->long_text = "Command line interface for the Veltrane products.";
  root->persistent_pre_run = [&cli, mode](Command& cmd, const std::vector<std::string>&) -> Status {
    platform::core::Context ctx = cmd.Context();
    // The configuration names the request-identifier header, so it is read
    // before the chain is built; a load failure still ends the hook below.
    Status loaded = LoadConfiguration(cli, cmd);
    platform::http::SetDefaultTransport(BuildTransportChain(cli, ctx, cmd.Root(), platform::http::DefaultTransport()));
    if (loaded) return loaded;
    return cli.ProcessCredentials(ctx);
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
  const char* ci = std::getenv("CI");
  if (!(ci && std::string_view(ci) == "true")) flag.def_value = ResolveConfigPath(cli.config_file);
  for (std::string_view name : ListEndpointEnvVars()) ambrell::command::Environment().AddName(name);
  return root;
}

}  // namespace veltrane::command
