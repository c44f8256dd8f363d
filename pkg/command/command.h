// Assembly of the command tree under the root command, before processing.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

// The root with its children in help order, the groups they use (in the
// order setup, resources, product; a group none of them uses is left out so
// that help shows no empty heading) and the shell-completion command last.
// Nothing is processed yet.
std::unique_ptr<platform::cli::Command> BuildTree(CLI& cli, RunMode mode);

}  // namespace veltrane::command
