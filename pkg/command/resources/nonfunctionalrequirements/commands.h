// check nfr in the command tree.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::nonfunctionalrequirements {

std::unique_ptr<platform::cli::Command> NewCheckCommand(CLI& cli);

}  // namespace veltrane::command::resources::nonfunctionalrequirements
