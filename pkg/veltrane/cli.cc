#include "pkg/veltrane/cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "docs/templates.h"
#include "ambrell/pkg/command/environment.h"
#include "pkg/veltrane/authorization.h"
#include "platform/core/strconv.h"
#include "platform/log/level.h"
#include "platform/value/record.h"

namespace veltrane {
namespace {

std::string Env(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

bool EnvBool(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return false;
  return platform::core::ParseBool(v).value_or(false);
}

// The start-up environment, public variables first; registered for the
// root help's listing.
struct StartupEnvironment {
  std::string config;
  std::string server;
  bool trace = false;
  bool debug = false;
  bool expert = false;
};

const platform::value::RecordType& DescribeRecord(const StartupEnvironment*) {
  static const std::string server_tag = "env:\"VELTRANE_SERVER\" envDefault:\"" + std::string(kDefaultServer) + "\"";
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<StartupEnvironment>("veltrane.StartupEnvironment")
          .Field("Config", &StartupEnvironment::config, R"(env:"VELTRANE_CONFIG" envDefault:"config")")
          .Field("Server", &StartupEnvironment::server, server_tag)
          .Field("Trace", &StartupEnvironment::trace, R"(env:"TRACE")")
          .Field("Debug", &StartupEnvironment::debug, R"(env:"DEBUG")")
          .Field("Expert", &StartupEnvironment::expert, R"(env:"VELTRANE_EXPERT")")
          .Build();
  return type;
}

}  // namespace

void ShowHidden(RunMode mode, platform::cli::Command& cmd) {
  if (mode == RunMode::kNormal) return;
  cmd.hidden = false;
  cmd.LocalFlags().VisitAll([](platform::cli::Flag& f) { f.hidden = false; });
}

void CLI::AddScope(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t blank = text.find(' ', start);
    parts.push_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  if (parts.size() >= 2) {
    for (std::string_view p : parts) AddScope(p);
    return;
  }
  std::string_view s = text;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return;
  for (const auto& have : scopes)
    if (have == s) return;
  scopes.emplace_back(s);
}

std::pair<std::unique_ptr<CLI>, RunMode> NewCLI(platform::tmpl::FuncMap funcs) {
  auto cli = std::make_unique<CLI>();
  cli->config_file = Env("VELTRANE_CONFIG", "config");
  cli->server = Env("VELTRANE_SERVER", kDefaultServer);
  for (std::string_view name : ListEndpointEnvVars()) cli->endpoint_overrides.push_back(Env(std::string(name).c_str(), ""));
  cli->perftest = {Env("VELTRANE_PERFTEST_DEBUG", ""), Env("VELTRANE_ESBUILD", ""), Env("PUSHGATEWAY_URL", ""),
                   Env("VELTRANE_PERFTEST_LOGGING_PREVIEW", "")};
  ambrell::command::AddEnvironmentVariables(static_cast<const StartupEnvironment*>(nullptr));
  RunMode mode = RunMode::kNormal;
  // Only the debug and trace modes log anything at all.
  platform::log::SetGlobalLevel(platform::log::kDisabled);
  if (EnvBool("TRACE")) {
    mode = RunMode::kTrace;
    platform::log::SetGlobalLevel(platform::log::kTrace);
  } else if (EnvBool("DEBUG")) {
    mode = RunMode::kDebug;
    platform::log::SetGlobalLevel(platform::log::kDebug);
  }
  else if (EnvBool("VELTRANE_EXPERT")) mode = RunMode::kExpert;
  cli->templates.Funcs(funcs);
  docs::IncludeTemplates(cli->templates);
  return {std::move(cli), mode};
}

}  // namespace veltrane
