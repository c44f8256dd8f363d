#include "pkg/command/parents.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "pkg/command/resources/clusters/commands.h"
#include "pkg/command/resources/datasources/commands.h"
#include "pkg/command/resources/experiments/commands.h"
#include "pkg/command/resources/recommendations/create.h"
#include "pkg/command/resources/recommendations/get.h"
#include "pkg/command/resources/testcases/commands.h"
#include "pkg/command/resources/testrunlogs/commands.h"
#include "pkg/command/resources/testruns/commands.h"
#include "pkg/command/resources/testrunshareurl/commands.h"
#include "pkg/command/resources/trials/commands.h"
#include "pkg/command/resources/workloads/delete.h"
#include "pkg/command/resources/workloads/edit.h"
#include "pkg/command/resources/workloads/get.h"

namespace veltrane::command {
namespace {

using platform::cli::Command;

// A marker only processing reads; the framework ignores unknown keys.
constexpr std::string_view kParentAnnotation = "veltrane.parent";

struct Parent {
  std::string_view use;
  std::string_view short_text;
  std::vector<std::string> suggest_for;
  bool hidden = false;
};

std::unique_ptr<Command> NewParent(CLI& cli, Parent parent, std::initializer_list<ChildConstructor> children) {
  auto cmd = std::make_unique<Command>(std::string(parent.use));
  cmd->short_text = parent.short_text;
  cmd->suggest_for = std::move(parent.suggest_for);
  cmd->hidden = parent.hidden;
  cmd->group_id = kResourcesGroup;
  MarkParent(*cmd);
  for (ChildConstructor make : children) cmd->AddCommand(make(cli));
  return cmd;
}

void AddMetadataCommand(CLI& cli, Command& parent, MetadataConstructor metadata, std::string_view kind,
                        std::string_view short_text) {
  if (metadata == nullptr) return;
  std::unique_ptr<Command> child = metadata(cli, kind);
  child->short_text = short_text;
  parent.AddCommand(std::move(child));
}

}  // namespace

void MarkParent(Command& cmd) { cmd.annotations[std::string(kParentAnnotation)] = "true"; }

bool IsMarkedParent(const Command& cmd) { return cmd.annotations.contains(std::string(kParentAnnotation)); }

// The product commands of each parent are listed in help order; mounting one
// is adding its constructor to the list.

std::unique_ptr<Command> NewCreateCommand(CLI& cli) {
  return NewParent(cli, {.use = "create", .short_text = "Create a resource", .suggest_for = {"add", "new"}},
                   {resources::clusters::NewCreateCommand, resources::recommendations::NewCreateCommand,
                    resources::trials::NewCreateCommand, resources::testcases::NewCreateCommand,
                    resources::datasources::NewCreateCommand, resources::testruns::NewCreateCommand,
                    resources::testrunshareurl::NewCreateCommand});
}

std::unique_ptr<Command> NewEditCommand(CLI& cli) {
  return NewParent(cli, {.use = "edit", .short_text = "Edit a resource"},
                   {resources::workloads::NewEditCommand, resources::clusters::NewEditCommand,
                    resources::clusters::NewEditAPIResourcesCommand, resources::experiments::NewEditCommand,
                    resources::trials::NewEditCommand, resources::testcases::NewEditCommand});
}

std::unique_ptr<Command> NewGetCommand(CLI& cli) {
  return NewParent(cli, {.use = "get", .short_text = "Display one or more resources", .suggest_for = {"list", "ls"}},
                   {resources::workloads::NewGetCommand, resources::recommendations::NewGetCommand,
                    resources::clusters::NewGetCommand, resources::clusters::NewGetAPIResourcesCommand,
                    resources::experiments::NewGetCommand, resources::trials::NewGetCommand,
                    resources::testcases::NewGetCommand, resources::datasources::NewGetCommand,
                    resources::testruns::NewGetCommand, resources::testrunlogs::NewGetCommand});
}

std::unique_ptr<Command> NewDeleteCommand(CLI& cli) {
  return NewParent(cli, {.use = "delete", .short_text = "Delete one or more resources", .suggest_for = {"rm"}},
                   {resources::workloads::NewDeleteCommand, resources::clusters::NewDeleteCommand,
                    resources::experiments::NewDeleteCommand, resources::trials::NewDeleteCommand,
                    resources::datasources::NewDeleteCommand});
}

std::unique_ptr<Command> NewLabelCommand(CLI& cli, MetadataConstructor metadata) {
  auto cmd = NewParent(
      cli, {.use = "label", .short_text = "Label one or more resources", .suggest_for = {"labels"}, .hidden = true},
      {});
  AddMetadataCommand(cli, *cmd, metadata, "Labels", "Label one or more workloads");
  return cmd;
}

std::unique_ptr<Command> NewAnnotateCommand(CLI& cli, MetadataConstructor metadata) {
  auto cmd = NewParent(cli,
                       {.use = "annotate",
                        .short_text = "Annotate one or more resource",
                        .suggest_for = {"annotations", "annotation"},
                        .hidden = true},
                       {});
  AddMetadataCommand(cli, *cmd, metadata, "Annotations", "Annotate one or more workloads");
  return cmd;
}

}  // namespace veltrane::command
