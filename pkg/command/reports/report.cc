/*
 * Assembles the report command, which sets no run function of its own and leaves the work to the
 * subcommand added here.
 */
#include "pkg/command/reports/report.h"

#include "pkg/command/reports/jvm_max_heap.h"

namespace veltrane::command::reports {

std::unique_ptr<platform::cli::Command> NewReportCommand(CLI& cli) {
  auto cmd = std::make_unique<platform::cli::Command>("report");
  cmd->short_text = "Collect reporting data";
  cmd->group_id = "product";
  cmd->hidden = true;
  cmd->AddCommand(NewJVMMaxHeapReportCommand(cli));
  return cmd;
}

}  // namespace veltrane::command::reports
