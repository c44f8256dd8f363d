// The version command: the root's version in the default form, as JSON,
// as YAML or through a user template, by re-running the root with
// "--version" once the version template is chosen.
#pragma once

#include <memory>

#include "platform/cli/command.h"

namespace ambrell::command {

std::unique_ptr<platform::cli::Command> NewVersionCommand();

// Adds the version command unless a child already answers to "version".
void AddVersionCommand(platform::cli::Command& root);

}  // namespace ambrell::command
