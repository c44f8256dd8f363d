/*
 * Builds the `edit` command for workloads, whose own run turns label settings or a patch file into
 * a BulkPatch. The bulk frame gets that patch through a callback, which reads the shared options
 * when it is called, not when the command is built. The two sources are declared mutually
 * exclusive, and with neither the callback fails. The subcommands are mounted on the same command.
 */
#include "pkg/command/resources/workloads/edit.h"

#include <iostream>
#include <map>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/bulk_edit.h"
#include "platform/cli/args.h"
#include "platform/core/file.h"
#include "platform/json/writer.h"

namespace veltrane::command::resources::workloads {
namespace {

using platform::cli::Command;
using platform::core::Result;
using platform::value::Value;

struct EditOptions {
  std::map<std::string, std::string> labels;
  std::string filename;
  // Also passed as the flag's default below, so the two cannot drift apart.
  std::string type = "strategic";
};

// The labels patch: one member per label, null for "-", which removes it.
Result<BulkPatch> LabelsPatch(const std::map<std::string, std::string>& labels) {
  Value members = Value::MakeMap();
  for (const auto& [key, value] : labels) {
    // The settings app=web and old=- give the members "app": "web" and "old": null, so a label
    // cannot be set to the literal text "-".
    members.MutableMap().Set(key, value == "-" ? Value::Null() : Value(value));
  }
  auto text = platform::json::Write(Value::MakeMap({{"labels", members}}));
  if (!text) return platform::core::Fail(text.error());
  // The type is fixed because removal by null is a strategic-merge rule; `--type` is declared
  // exclusive with `--set-label` for the same command.
  return BulkPatch{.type = "strategic", .data = Value(*text)};
}

Result<std::string> ReadPatchFile(const std::string& name) {
  // "-" stands for standard input, which is read to its end.
  if (name != "-") return platform::core::ReadFile(name);
  return platform::core::ReadAll(std::cin);
}

}  // namespace

std::unique_ptr<Command> NewEditCommand(CLI& cli) {
  auto opts = std::make_shared<EditOptions>();
  auto cmd = std::make_unique<Command>("workloads");
  cmd->aliases = {"workload"};
  cmd->short_text = "Edit one or more workloads";
  cmd->args = platform::cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads";
  // The file is taken as it is: JSON or YAML, sent as its decoded value.
  cmd->annotations["template.veltrane_edit_workloads_patch"] = "{{ . }}";

  cmd->Flags().StringToStringVar(&opts->labels, "set-label", "", {}, "label `key=value` pairs to assign");
  cmd->Flags().StringVar(&opts->filename, "filename", "f", "", "patch file `name`");
  (void)cmd->MarkFlagFilename("filename");
  cmd->Flags().StringVar(&opts->type, "type", "", opts->type, "patch `type`");
  internal::shared::RegisterFlagValidValues(*cmd, "type", {"json", "strategic"});
  (void)cmd->MarkFlagsMutuallyExclusive({"set-label", "filename"});
  (void)cmd->MarkFlagsMutuallyExclusive({"set-label", "type"});

  WithBulkUpdateRun(*cmd, cli, [opts](Command&, const std::vector<std::string>&) -> Result<BulkPatch> {
    if (!opts->labels.empty()) return LabelsPatch(opts->labels);
    if (!opts->filename.empty()) {
      auto content = ReadPatchFile(opts->filename);
      if (!content) return platform::core::Fail(content.error());
      // The text is passed on unparsed, so this callback reports a file it cannot read but not one
      // with malformed content.
      return BulkPatch{.type = opts->type, .data = Value(*content)};
    }
    return platform::core::Fail("you must specify a patch file (using -f) or use a subcommand to generate a patch");
  });

  cmd->AddCommand(NewEditFromOptimizerCommand(cli));
  cmd->AddCommand(NewEditScheduleCommand(cli));
  cmd->AddCommand(NewEditHandlersCommand(cli));
  cmd->AddCommand(NewEditContainerResourcesCommand(cli));
  cmd->AddCommand(NewEditInstanceCategoriesCommand(cli));
  cmd->AddCommand(NewEditNodeAffinitiesCommand(cli));
  cmd->AddCommand(NewResetCommand(cli));
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
