#include "pkg/command/debug.h"

#include "benchvale-controller/pkg/command/trial.h"
#include "pkg/command/internal/perftestcmd/bundle.h"
#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/command/parents.h"

namespace veltrane::command {

namespace {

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
  cmd->hidden = true;
  MarkParent(*cmd);
  // Each debugging tool is one more AddCommand line.
  cmd->AddCommand(internal::perftestcmd::BundleDebugCmd(internal::perftestcmd::NewCLIConfig(cli)));
  cmd->AddCommand(DescribedTrialCommand(cli));
  return cmd;
}

}  // namespace veltrane::command
