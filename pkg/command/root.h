// The root command "veltrane" with its configuration flag and the hooks
// that run around every command, and New, which builds the invocation
// context and the tree.
#pragma once

#include <memory>
#include <string>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

// The tree and the context its commands were built with; the context must
// live as long as the tree.
struct Program {
  std::unique_ptr<CLI> cli;
  RunMode mode = RunMode::kNormal;
  std::unique_ptr<platform::cli::Command> root;
};

std::unique_ptr<platform::cli::Command> NewRootCommand(CLI& cli, RunMode mode);

// The pre-run step that opens the configuration file into cli and applies
// the environment over it, registering the context's variables now; for
// "help", "version" and "completion" a failure is printed and the command
// goes on.
platform::cli::RunFunc LoadConfiguration(CLI& cli);

// Builds the context over env and the processed tree. The start-up step
// (startup.h) calls it.
Program New(platform::core::Environment env);

// Where a configuration file name resolves to, as the configuration
// loader opens it: a name without a path separator lies in the "veltrane"
// folder of the user configuration directory that env names; empty when
// that directory is unknown or not absolute.
std::string ResolveConfigPath(const std::string& name, const platform::core::Environment& env);

}  // namespace veltrane::command
