/*
 * Builds the invocation context from the environment handed to it and settles the run mode, which
 * in turn decides what is unhidden and what may be logged. NewCLI first moves the environment into
 * the context, then reads its variables from that stored copy. Scopes are collected separately:
 * AddScope merges text into one duplicate-free list, and Scopes runs the gatherer once before
 * exposing that list.
 */
#include "pkg/veltrane/cli.h"

#include "ambrell/pkg/command/environment.h"
#include "docs/templates.h"
#include "pkg/veltrane/authorization.h"
#include "platform/core/strconv.h"
#include "platform/core/strings.h"
#include "platform/log/level.h"
#include "platform/value/record.h"

namespace veltrane {
namespace {

// An empty variable counts as unset.
std::string Env(const platform::core::Environment& env, std::string_view name, std::string_view fallback) {
  std::string_view v = env.Get(name);
  return std::string(v.empty() ? fallback : v);
}

bool EnvBool(const platform::core::Environment& env, std::string_view name) {
  // Text that ParseBool rejects reads as false, so a malformed switch does not stop start-up.
  return platform::core::ParseBool(env.Get(name)).value_or(false);
}

// The start-up environment, public variables first; registered for the
// root help's listing.
struct StartupEnvironment {
  // The fallback in this field's tag is spelled again in NewCLI, which reads the variable itself,
  // so change both together.
  std::string config;
  std::string server;
  bool trace = false;
  bool debug = false;
  bool expert = false;
};

// The unnamed pointer only selects the overload by type; NewCLI passes null, so it must not be
// dereferenced.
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

// Only the space character splits, so "a  b" yields "a", "" and "b", and the empty part is dropped
// after trimming. A tab inside a word does not separate scopes.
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
    // The parts hold no spaces, so the recursion goes one level deep.
    for (std::string_view p : parts) AddScope(p);
    return;
  }
  std::string_view s = platform::core::TrimAsciiSpace(text);
  if (s.empty()) return;
  for (const auto& have : scopes)
    if (have == s) return;
  scopes.emplace_back(s);
}

// The gatherer must not call Scopes itself: re-entering call_once on the same flag would deadlock.
const std::vector<std::string>& CLI::Scopes() {
  // A token source may ask first from a request's thread.
  std::call_once(scopes_once_, [this] {
    if (gather_scopes_) gather_scopes_(*this);
  });
  return scopes;
}

// Call this before the first Scopes; that call spends the flag even when no gatherer is set.
void CLI::SetScopeGatherer(std::function<void(CLI&)> gather) { gather_scopes_ = std::move(gather); }

platform::log::Level LogGate(RunMode mode) {
  // Only the debug and trace modes log anything at all.
  switch (mode) {
    case RunMode::kTrace: return platform::log::kTrace;
    case RunMode::kDebug: return platform::log::kDebug;
    // Expert mode lands here too: it unhides items but logs nothing.
    default: return platform::log::kDisabled;
  }
}

std::span<const std::string_view> ListPerftestEnvVars() {
  // Static storage keeps the returned span valid after the call. NewCLI picks the names by
  // position, so their order must match the PerftestEnvironment fields.
  static constexpr std::string_view kNames[] = {"VELTRANE_PERFTEST_DEBUG", "VELTRANE_ESBUILD", "PUSHGATEWAY_URL",
                                                "VELTRANE_PERFTEST_LOGGING_PREVIEW"};
  return kNames;
}

std::pair<std::unique_ptr<CLI>, RunMode> NewCLI(platform::core::Environment env,
                                                std::function<platform::tmpl::FuncMap()> funcs) {
  auto cli = std::make_unique<CLI>();
  cli->environment = std::move(env);
  const platform::core::Environment& e = cli->environment;
  cli->config_file = Env(e, "VELTRANE_CONFIG", "config");
  cli->server = Env(e, "VELTRANE_SERVER", kDefaultServer);
  // Unset variables still add an empty entry, which keeps each index equal to its Service value.
  for (std::string_view name : ListEndpointEnvVars()) cli->endpoint_overrides.push_back(Env(e, name, ""));
  const auto perftest = ListPerftestEnvVars();
  cli->perftest = {Env(e, perftest[0], ""), Env(e, perftest[1], ""), Env(e, perftest[2], ""), Env(e, perftest[3], "")};
  ambrell::command::AddEnvironmentVariables(static_cast<const StartupEnvironment*>(nullptr));
  RunMode mode = RunMode::kNormal;
  // The first true switch wins: with both TRACE and DEBUG on, the mode is kTrace.
  if (EnvBool(e, "TRACE"))
    mode = RunMode::kTrace;
  else if (EnvBool(e, "DEBUG"))
    mode = RunMode::kDebug;
  else if (EnvBool(e, "VELTRANE_EXPERT"))
    mode = RunMode::kExpert;
  if (funcs) cli->templates.SharedFuncsLater(std::move(funcs));
  docs::IncludeTemplates(cli->templates);
  return {std::move(cli), mode};
}

}  // namespace veltrane
