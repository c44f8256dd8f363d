// The invocation context: built once at start-up and handed to every
// command constructor. It holds the root template set, the OAuth scopes
// the tree declares, the configuration file name and the part of the
// configuration the program reads and writes back, and it knows the run
// mode, which decides logging, hidden items and the transport layers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/config/storage.h"
#include "platform/cli/command.h"
#include "platform/core/context.h"
#include "platform/http/transport.h"
#include "platform/template/template.h"
#include "platform/value/value.h"

namespace veltrane {

// The production API server used when nothing else names one.
inline constexpr std::string_view kDefaultServer = "https://api.veltrane.example/";

enum class RunMode : int { kNormal = 0, kExpert = 1, kDebug = 2, kTrace = 3 };

// Above normal: the command and its own flags lose their hidden mark.
void ShowHidden(RunMode mode, platform::cli::Command& cmd);

struct CLI {
  std::string config_file = "config";  // VELTRANE_CONFIG, the vlconfig flag
  // Opened by the root pre-run hook, closed (and the file rewritten) by its
  // post-run hook.
  ambrell::config::Storage config_store;
  platform::tmpl::Template templates{"root"};
  std::vector<std::string> scopes;
  std::string request_id_header = "X-Request-ID";
  std::string server;
  std::string requested_scopes;
  // The client document, the authorisation-server metadata and the stored
  // credential, as the configuration file holds them; filled by sign-in.
  std::optional<platform::value::Value> client;
  std::optional<platform::value::Value> authorization_server;
  platform::value::Value credential;

  // The service base address.
  const std::string& Address() const { return server; }
  // Adds the blank-separated scopes, each once, in order of first sight.
  void AddScope(std::string_view scopes_text);
  // Expands a client token into server and client credentials; nothing to
  // expand yet.
  platform::core::Status ProcessCredentials(const platform::core::Context& ctx) { return {}; }
  // The authorising layer over base; it passes requests through until
  // credentials are held.
  std::shared_ptr<platform::http::Transport> NewTransport(const platform::core::Context& ctx,
                                                         std::shared_ptr<platform::http::Transport> base) {
    return base;
  }
};

// Reads the start-up environment ("" counts as unset), decides the run
// mode and makes the root template set with the shared functions.
std::pair<std::unique_ptr<CLI>, RunMode> NewCLI();

// Go's strconv.ParseBool: nullopt for anything else.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace veltrane
