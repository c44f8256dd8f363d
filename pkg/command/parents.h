// The resource parent commands create, edit, get, delete, label and
// annotate. They have no action of their own: tree processing turns each
// into a command that shows its help when called bare and answers an
// unknown subcommand with suggestions. Their children are the product
// commands, which receive the invocation context.
#pragma once

#include <memory>
#include <string_view>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

// The group every resource parent belongs to.
inline constexpr std::string_view kResourcesGroup = "resources";

// Builds one product command.
using ChildConstructor = std::unique_ptr<platform::cli::Command> (*)(CLI& cli);
// Builds the workloads metadata command for a kind, "Labels" or
// "Annotations"; it comes without a short text.
using MetadataConstructor = std::unique_ptr<platform::cli::Command> (*)(CLI& cli, std::string_view kind);

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli);
// label and annotate mount the workloads metadata command built by
// metadata, when there is one, with their own short text for it.
std::unique_ptr<platform::cli::Command> NewLabelCommand(CLI& cli, MetadataConstructor metadata = nullptr);
std::unique_ptr<platform::cli::Command> NewAnnotateCommand(CLI& cli, MetadataConstructor metadata = nullptr);

// Marks cmd as a parent, so that processing gives it the parent treatment
// even while none of its children is mounted yet.
void MarkParent(platform::cli::Command& cmd);
bool IsMarkedParent(const platform::cli::Command& cmd);

}  // namespace veltrane::command
