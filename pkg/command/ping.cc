/*
 * Builds the `ping` command, which sends one connectivity probe to the API server and reports it
 * in up to two lines. The run handler takes the "api" probe, adjusts it, prints PING, runs the
 * check and prints PONG only if the status is OK.
 */
#include "pkg/command/ping.h"

#include <chrono>

#include "ambrell/pkg/health/connection_checker.h"
#include "pkg/command/check.h"
#include "pkg/veltrane/printer.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;

namespace {

namespace health = ambrell::health;

constexpr std::string_view kPingTemplate = "PING {{ with .NewRequest }}{{ .URL.Hostname }} ({{ .Proto }}){{ end }}\n";
constexpr std::string_view kPongTemplate = "PONG time={{ .WallElapsed }}\n";

Status RunPing(CLI& cli, Command& cmd) {
  // The invocation's connection, so the probe carries the credential as
  // every request to the server does.
  auto client = std::make_shared<platform::http::Client>(*cli.HTTPClient());
  // Set on a copy, so the invocation's own client keeps its timeout.
  client->timeout = std::chrono::seconds(5);
  const Command& root = cmd.Root();
  health::ConnectionChecker checker = health::NewConnectionChecker(
      {health::WithConnectionCheckerClient(client), health::WithConnectionCheckerUserAgent(root.Name(), root.version)});

  auto probe = NewServerInfo(cli, "api");
  if (!probe) return probe.error();
  if (probe->url.path == "/") {
    probe->url.path = "/v2/";
    probe->url.raw_path.clear();
  }
  // Method and status code change together: a HEAD probe for "/" becomes GET "/v2/" with 404,
  // while other methods keep both values.
  if (probe->method == "HEAD") {
    probe->method = "GET";
    probe->status_code = 404;
  }

  Printer ping = NewPrinter(cli, std::string(kPingTemplate));
  // Printed before the check, so the target shows even when connecting fails.
  ping.Emit(cmd.OutOrStderr(), platform::value::Ref(*probe));
  health::Details d = checker.CheckConnection(cmd.Context(), *probe);
  if (d.Err()) return d.Err();
  // A check can finish without an error and still not be OK.
  if (d.Status() != "OK") return platform::core::New("try running `veltrane check connect` for more details");
  Printer pong = NewPrinter(cli, std::string(kPongTemplate));
  pong.Emit(cmd.OutOrStderr(), platform::value::Ref(d));
  return {};
}

}  // namespace

std::unique_ptr<Command> NewPingCommand(CLI& cli) {
  auto cmd = std::make_unique<Command>("ping");
  cmd->group_id = "setup";
  cmd->short_text = "Connect to the Veltrane server (also see 'check connect')";
  cmd->long_text = "Check basic connectivity to the configured Veltrane API server.";
  // Holds cli by reference, so cli must outlive the command.
  cmd->run = [&cli](Command& c, const std::vector<std::string>&) { return RunPing(cli, c); };
  return cmd;
}

}  // namespace veltrane::command
