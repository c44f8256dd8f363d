// How the experiment-product commands plug into the command tree: the
// invocation context seen as their Config, the invocation printer as their
// Printer, and the wiring every one of them gets (hidden, short text,
// printer flags, authorisation failures re-worded as the program's own).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "benchvale-sdk/pkg/command/config.h"
#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::experiments {

// The context as the experiment-product commands read it; it must outlive
// them, as it does every command.
class CLIConfig final : public benchvale_sdk::command::Config {
 public:
  explicit CLIConfig(const CLI& cli) : cli_(cli) {}
  std::string Address() const override { return cli_.Address(); }
  std::string ExperimentsEndpoint() const override;
  std::shared_ptr<platform::http::Transport> Transport() const override { return cli_.Transport(); }

 private:
  const CLI& cli_;
};

class CLIPrinter final : public benchvale_sdk::command::Printer {
 public:
  explicit CLIPrinter(::veltrane::Printer p) : printer(std::move(p)) {}
  platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v) override {
    return printer.Fprint(out, v);
  }
  std::unique_ptr<benchvale_sdk::command::RowStream> StreamRows(std::ostream& out) override;
  ::veltrane::Printer printer;
};

using Constructor = std::unique_ptr<platform::cli::Command> (*)(std::shared_ptr<const benchvale_sdk::command::Config>,
                                                                std::shared_ptr<benchvale_sdk::command::Printer>);

// Builds the command with a printer of the message template (empty for a
// listing, which then takes every format and shows labels on request).
std::unique_ptr<platform::cli::Command> Mount(CLI& cli, Constructor make, std::string message_template,
                                              std::string_view short_text);

}  // namespace veltrane::command::resources::experiments
