// Assembly of the command tree under the root command, before processing.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

// A child of the root: its name and aliases and group as its constructor
// gives them, so that a run can build only the one its command line names.
struct TopLevelCommand {
  std::string_view name;
  std::initializer_list<std::string_view> aliases;
  std::string_view group;
  std::unique_ptr<platform::cli::Command> (*build)(CLI& cli);
};

// The root's children in help order.
std::span<const TopLevelCommand> TopLevelCommands();

// The root with its children in help order, the groups they use (in the
// order setup, resources, product; a group none of them uses is left out so
// that help shows no empty heading) and the shell-completion command last.
// Nothing is processed yet.
std::unique_ptr<platform::cli::Command> BuildTree(CLI& cli, RunMode mode);

}  // namespace veltrane::command
