/*
 * Assembles the `debug` command: NewDebugCommand creates the parent, marks it as one and moves
 * each tool's command into it. The metric and trial tools come from another package and receive
 * only cli.environment.
 */
#include "pkg/command/debug.h"

#include "benchvale-controller/pkg/command/metric.h"
#include "benchvale-controller/pkg/command/trial.h"
#include "pkg/command/debug_tools.h"
#include "pkg/command/internal/perftestcmd/bundle.h"
#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/command/parents.h"
#include "platform/core/time.h"

namespace veltrane::command {

namespace {

// Replaces the short and long help texts of the finished trial command and leaves the rest of it
// as its constructor made it.
std::unique_ptr<platform::cli::Command> DescribedTrialCommand(CLI& cli) {
  auto trial = benchvale_controller::command::NewTrialCommand(cli.environment);
  trial->short_text = "Debug experiment trial resources";
  trial->long_text = "Render trial resource manifests using specified values.";
  return trial;
}

}  // namespace

std::unique_ptr<platform::cli::Command> NewDebugCommand(CLI& cli) {
  auto cmd = std::make_unique<platform::cli::Command>("debug");
  cmd->short_text = "Do debugging stuff";
  cmd->long_text = "Advanced commands for the discerning user.";
  cmd->hidden = true;
  MarkParent(*cmd);
  // Each debugging tool is one more AddCommand line.
  cmd->AddCommand(NewTemplatesCommand(cli));
  cmd->AddCommand(NewFormatLogsCommand(cli));
  // The time is read once, while the command tree is built, and serves as the schedule's default
  // start and creation time.
  cmd->AddCommand(NewScheduleCommand(cli, platform::core::Now()));
  cmd->AddCommand(NewTestdataCommand(cli));
  cmd->AddCommand(benchvale_controller::command::NewMetricCommand(cli.environment));
  cmd->AddCommand(DescribedTrialCommand(cli));
  cmd->AddCommand(internal::perftestcmd::BundleDebugCmd(internal::perftestcmd::NewCLIConfig(cli)));
  return cmd;
}

}  // namespace veltrane::command
