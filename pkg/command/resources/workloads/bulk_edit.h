// The run frame shared by `edit workloads` and its generating subcommands:
// one patch for every workload that the filter flags match, sent as one
// paged PATCH of the service's workload collection.
//
// Each edit command hands the frame a patch builder and carries its patch
// template as the annotation "template.<command path with _>_patch"; the
// frame adds the dry-run, filter and printer flags and the run step, which
// renders the builder's data through that template, reads the text back as
// YAML or JSON, and then either prints it (dry run) or sends it, printing
// one line per updated workload.
//
//   auto cmd = std::make_unique<Command>("schedule");
//   cmd->annotations["template.veltrane_edit_workloads_schedule_patch"] = R"({"schedule":{{ toJson . }}})";
//   WithBulkUpdateRun(*cmd, cli, [opts](Command&, const std::vector<std::string>&) -> Result<BulkPatch> {
//     return BulkPatch{.type = "strategic", .data = Value(opts->ScheduleText())};
//   });
//
// A dry run (any mode but "none" or empty) sends nothing at all; an
// unfiltered selection is refused; workloads managed by the workload
// optimizer or a cluster annotation are never part of the selection.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"
#include "platform/core/result.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/api/iterations.h"

namespace veltrane::command::resources::workloads {

// What a patch builder gives: the patch type ("strategic", "json", or
// anything else for plain JSON) and the data its template renders.
struct BulkPatch {
  std::string type;
  platform::value::Value data;
};

using PatchBuilder =
    std::function<platform::core::Result<BulkPatch>(platform::cli::Command&, const std::vector<std::string>&)>;

// Whether a --dry-run value asks for a dry run: every mode but "none" and
// empty.
bool IsDryRun(std::string_view mode);

// The name of a command's patch template: its path with "_" for blanks,
// then "_patch".
std::string PatchTemplateName(const platform::cli::Command& cmd);

// Makes the frame's printer, iteration and dry-run mode for cmd (owned by
// the run step for the life of the command), adds their flags, hides
// --chunk-size and installs the run step.
void WithBulkUpdateRun(platform::cli::Command& cmd, CLI& cli, PatchBuilder build);

// Adds the exclusion of managed workloads to the iteration's label
// selector, which comes back in its canonical text; a selector that does
// not parse is the error and leaves the iteration as it was.
platform::core::Status UpdateBulkEditIter(veltrane_sdk::api::WorkloadIteration& it);

}  // namespace veltrane::command::resources::workloads
