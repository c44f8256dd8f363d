// The invocation context: built once at start-up and handed to every
// command constructor. It holds the root template set, the OAuth scopes
// the tree declares, the configuration file name and the part of the
// configuration the program reads and writes back, and it knows the run
// mode, which decides logging, hidden items and the transport layers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/config/storage.h"
#include "ambrell/pkg/hjson/client.h"
#include "ambrell/pkg/oauth2/metadata.h"
#include "ambrell/pkg/oauth2/registration/registration.h"
#include "ambrell/pkg/oauth2/token.h"
#include "pkg/veltrane/credential.h"
#include "platform/cli/command.h"
#include "platform/core/context.h"
#include "platform/core/environment.h"
#include "platform/http/client.h"
#include "platform/http/transport.h"
#include "platform/log/level.h"
#include "platform/log/logger.h"
#include "platform/template/template.h"
#include "platform/url/url.h"
#include "platform/value/value.h"

namespace veltrane {

// The production API server used when nothing else names one.
inline constexpr std::string_view kDefaultServer = "https://api.veltrane.example/";

enum class RunMode : int { kNormal = 0, kExpert = 1, kDebug = 2, kTrace = 3 };

// The services whose endpoint a variable of its own may name (in the order
// of ListEndpointEnvVars): VELTRANE_API_ENDPOINT, VELTRANE_EXPERIMENTS_ENDPOINT
// and VELTRANE_PERFTEST_API_URL.
enum class Service : size_t { kAPI = 0, kExperiments = 1, kPerftest = 2 };

// Above normal: the command and its own flags lose their hidden mark.
void ShowHidden(RunMode mode, platform::cli::Command& cmd);

struct CLI {
  // The process environment, read once at start-up. Everything the
  // program reads from the environment it reads here: commands, the
  // configuration loader and the libraries they call are handed it.
  platform::core::Environment environment;
  std::string config_file = "config";  // VELTRANE_CONFIG, the vlconfig flag
  // Opened by the root pre-run hook, closed (and the file rewritten) by its
  // post-run hook.
  ambrell::config::Storage config_store;
  platform::tmpl::Template templates{"root"};
  // The scopes the tree's commands ask for, gathered as the tree is
  // processed (AddScope). Read them through Scopes: a run that built part
  // of the tree gathers the whole tree's on first use.
  std::vector<std::string> scopes;
  std::string request_id_header = "X-Request-ID";
  std::string server;
  std::string requested_scopes;
  // The client document, the authorisation-server metadata and the stored
  // credential, as the configuration file holds them. An entry present in
  // the file is used without fetching anything.
  std::optional<ambrell::oauth2::registration::SoftwareStatement> client;
  std::optional<ambrell::oauth2::AuthorizationServerMetadata> authorization_server;
  Credential credential;
  // The credential lock: held while the credential is replaced or tested,
  // and around every write of the configuration document, since a refresh
  // may save a token from a request's thread.
  mutable std::mutex credential_mu;
  // The endpoint-override variables (ListEndpointEnvVars order), read once
  // by NewCLI; an unset or empty variable gives an empty entry.
  std::vector<std::string> endpoint_overrides;
  // The load-testing variables other than its endpoint override, read
  // once by NewCLI ("" when unset).
  struct PerftestEnvironment {
    std::string debug;            // VELTRANE_PERFTEST_DEBUG
    std::string esbuild;          // VELTRANE_ESBUILD: the bundler program
    std::string pushgateway_url;  // PUSHGATEWAY_URL
    std::string logging_preview;  // VELTRANE_PERFTEST_LOGGING_PREVIEW
  } perftest;
  // The innermost transport of the chain; null means the platform's default
  // transport. Only read by Connect, so set it before (tests point it at a
  // fake server).
  std::shared_ptr<platform::http::Transport> base_transport;

  // The service base address.
  const std::string& Address() const { return server; }
  // The service's endpoint override, "" when its variable is unset.
  std::string EndpointOverride(Service service) const {
    const auto i = static_cast<size_t>(service);
    return i < endpoint_overrides.size() ? endpoint_overrides[i] : std::string();
  }
  // The service API's own base address, VELTRANE_API_ENDPOINT: an
  // environment name, a URL, or empty for the server's.
  std::string APIEndpoint() const { return EndpointOverride(Service::kAPI); }
  // Adds the blank-separated scopes, each once, in order of first sight.
  void AddScope(std::string_view scopes_text);
  // The scopes of the whole tree, which sign-in and token requests ask for.
  const std::vector<std::string>& Scopes();
  // Has Scopes run gather once, on its first call, before it answers.
  void SetScopeGatherer(std::function<void(CLI&)> gather);

  // Applies the configuration keys of a document (server, scope, client,
  // authorization_server, credential) over what the context holds; absent
  // keys change nothing and a credential mapping sets one kind only.
  platform::core::Status DecodeConfig(const platform::value::Value& document);

  // Sets the server and its section; an empty text removes the section
  // and keeps the server for the rest of the command.
  platform::core::Status SetServer(std::string_view server_text);
  // Replaces the credential by the OAuth token and rewrites its section;
  // none removes the section and keeps the credential in memory.
  platform::core::Status SaveToken(const std::optional<ambrell::oauth2::Token>& token);
  // Writes the credential section, and nothing else, to the file on disk at
  // once, so that a token refreshed by a command that then fails is kept.
  platform::core::Status PersistCredential();
  // Fetches the client document of the server unless one is held.
  platform::core::Status FetchClientMetadata(const platform::core::Context& ctx);
  // The client document, then its issuer's metadata unless held.
  platform::core::Status FetchServerMetadata(const platform::core::Context& ctx);

  // Expands a client token, and points client credentials at the server's
  // own issuer.
  platform::core::Status ProcessCredentials(const platform::core::Context& ctx);
  // The scopes of a client-credentials grant: the requested ones, else the
  // collected ones, without the scopes only a user may be granted.
  std::vector<std::string> ClientScopes();
  // Whether a request to u carries the credential (the bearer rule).
  bool RequiresAuthorization(const platform::url::URL& u) const;
  // A source built on its first use from the credential in force.
  std::shared_ptr<ambrell::oauth2::TokenSource> TokenSource(const platform::core::Context& ctx);
  // The source for the credential in force, built now.
  std::shared_ptr<ambrell::oauth2::TokenSource> NewTokenSource(const platform::core::Context& ctx);
  // The authorising layer over base, with a lazy token source.
  std::shared_ptr<platform::http::Transport> NewTransport(const platform::core::Context& ctx,
                                                          std::shared_ptr<platform::http::Transport> base);

  // The invocation's one connection. Every request of the program passes
  // the transport chain that Connect builds; commands, the OAuth client and
  // the service client all send through it, so nothing process-wide is
  // replaced.
  //
  // Builds the chain once (later calls do nothing), outer to inner: the
  // User-Agent layer with user_agent (requests made with the plain
  // background context are sent with ctx), then, when logger admits trace
  // events, the request identifier; the authorising layer with ctx; then,
  // in trace mode, the access log with logger; then base_transport. In
  // trace mode the OAuth client also logs around its cache, the requests
  // the cache serves only, so that every request is logged once.
  void Connect(const platform::core::Context& ctx, std::string user_agent, const platform::log::Logger& logger);
  // The chain once Connect has run; the base transport alone before.
  std::shared_ptr<platform::http::Transport> Transport() const;
  // A client over the chain (as it is at each request) with no time-out:
  // what commands send their own requests with.
  std::shared_ptr<const platform::http::Client> HTTPClient() const;
  // The client of OAuth and discovery requests: a 5-second limit over a
  // cache of the built-in documents and memory, whose misses take the
  // chain. The root context carries it for the sign-in code.
  std::shared_ptr<const platform::http::Client> OAuthClient() const;
  // The authorised client of the service API, on which the API client is
  // built: a JSON client whose base is the server parsed as a URL (empty
  // when it does not parse, so requests carry their relative paths only),
  // with a codec in its zero settings, sending through HTTPClient(), so
  // that requests under the server carry the credential. A new client on
  // every call; it holds no mutable state and serves concurrent callers.
  //
  // The clients handed out here send through this context, which must
  // outlive them.
  ambrell::hjson::Client ServerClient() const;

 private:
  struct Connection;
  Connection& connection() const;
  mutable std::once_flag connection_once_;
  mutable std::shared_ptr<Connection> connection_;
  std::once_flag scopes_once_;
  std::function<void(CLI&)> gather_scopes_;
};

// The load-testing variables other than its endpoint override, which
// NewCLI reads into CLI::perftest and the root help lists after the
// endpoint overrides: VELTRANE_PERFTEST_DEBUG, VELTRANE_ESBUILD,
// PUSHGATEWAY_URL, VELTRANE_PERFTEST_LOGGING_PREVIEW.
std::span<const std::string_view> ListPerftestEnvVars();

// Keeps env as the invocation's environment, reads the start-up variables
// from it ("" counts as unset), decides the run mode and makes the root
// template set with the functions every template of the program draws on,
// which funcs makes (the command layer hands it in) when the set is first
// used.
std::pair<std::unique_ptr<CLI>, RunMode> NewCLI(platform::core::Environment env = {},
                                                std::function<platform::tmpl::FuncMap()> funcs = {});

// The lowest level anything may log at in mode: trace or debug in those
// modes, nothing (disabled) otherwise. The start-up step sets it.
platform::log::Level LogGate(RunMode mode);

}  // namespace veltrane
