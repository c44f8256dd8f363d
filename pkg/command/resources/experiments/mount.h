// How the experiment-product commands plug into the command tree: over
// the invocation context as their seam (pkg/veltrane/product.h: the
// experiments endpoint and the invocation printer), with the wiring every
// one of them gets (hidden, short text, printer flags, authorisation
// failures re-worded as the program's own).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "benchvale-sdk/pkg/command/config.h"
#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::experiments {

using Constructor = std::unique_ptr<platform::cli::Command> (*)(std::shared_ptr<const benchvale_sdk::command::Config>,
                                                                std::shared_ptr<benchvale_sdk::command::Printer>);

// Builds the command with a printer of the message template (empty for a
// listing, which then takes every format and shows labels on request).
std::unique_ptr<platform::cli::Command> Mount(CLI& cli, Constructor make, std::string message_template,
                                              std::string_view short_text);

}  // namespace veltrane::command::resources::experiments
