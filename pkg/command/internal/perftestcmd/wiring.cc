/*
 * Assembles a command with its printer, printer flags and service annotation, and holds the format
 * lists that callers can pass for those flags.
 */
#include "pkg/command/internal/perftestcmd/wiring.h"

#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/product.h"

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

// The order matters: the constructor needs the finished printer, and the flags need the finished
// command.
std::unique_ptr<platform::cli::Command> Wire(CLI& cli, Constructor make, std::string message_template,
                                             const std::vector<std::string>& formats) {
  // What the service wrote reaches a terminal with its control characters
  // escaped, whatever the format.
  auto printer =
      std::make_shared<ProductPrinter>(NewPrinter(cli, std::move(message_template)), ServiceText::kSafeOnTerminal);
  std::unique_ptr<platform::cli::Command> cmd = make(NewCLIConfig(cli), printer);
  // The flags get the printer inside the wrapper that the command already holds, so both work on
  // the same object.
  shared::AddPrinterFlags(*cmd, printer->printer, formats);
  cmd->annotations[std::string(kTalksToService)] = "true";
  return cmd;
}

}  // namespace veltrane::command::internal::perftestcmd
