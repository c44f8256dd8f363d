#include "pkg/command/internal/perftestcmd/wiring.h"

#include "pkg/command/internal/shared/flags.h"

namespace veltrane::command::internal::perftestcmd {

const std::vector<std::string>& ListFormats() {
  static const std::vector<std::string> formats = {"",     "json", "yaml",           "name",
                                                   "wide", "csv",  "custom-columns", "go-template"};
  return formats;
}

const std::vector<std::string>& MessageFormats() {
  static const std::vector<std::string> formats = {"", "json", "yaml"};
  return formats;
}

std::unique_ptr<platform::cli::Command> Wire(CLI& cli, Constructor make, std::string message_template,
                                             const std::vector<std::string>& formats) {
  auto printer = std::make_shared<veltrane::Printer>(NewPrinter(cli, std::move(message_template)));
  std::unique_ptr<platform::cli::Command> cmd = make(NewCLIConfig(cli), NewCLIPrinter(printer));
  shared::AddPrinterFlags(*cmd, *printer, formats);
  cmd->annotations[std::string(kTalksToService)] = "true";
  return cmd;
}

}  // namespace veltrane::command::internal::perftestcmd
