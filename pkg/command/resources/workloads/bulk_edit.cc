#include "pkg/command/resources/workloads/bulk_edit.h"

#include <memory>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/row.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/core/quote.h"
#include "platform/kube/labels.h"
#include "platform/yaml/convert.h"
#include "veltrane-sdk/pkg/api/veltrane.h"
#include "veltrane-sdk/pkg/model/common.h"

namespace veltrane::command::resources::workloads {
namespace {

using platform::cli::Command;
using platform::core::Status;
using platform::value::Value;
namespace api = veltrane_sdk::api;
namespace model = veltrane_sdk::model;

// The row's status is the workload's state, "Created" for every workload
// the service knows, which would read as if the edit had made it.
constexpr std::string_view kUpdatedMessage =
    "workload \"{{ .ClusterName }}/{{ with .Namespace }}{{ . }}/{{ end }}{{ .Resource }}/{{ .Name }}\" updated.\n";

// What the frame keeps for one command between its construction and its
// run.
struct BulkEdit {
  Printer printer;
  api::WorkloadIteration iteration;
  std::string dry_run;
  PatchBuilder build;
};

Status Run(CLI& cli, BulkEdit& edit, Command& cmd, const std::vector<std::string>& args) {
  std::unique_ptr<api::Veltrane> client = api::New(cli.ServerClient(), cli.APIEndpoint());

  // The command's own patch template, reached through a template of the
  // root set, so that it sees the set's functions and named templates.
  platform::tmpl::Template patch_template = cli.templates.Clone().New("bulkUpdateWorkloadPatch");
  std::string action = "{{ template ";
  action += platform::core::Quote(PatchTemplateName(cmd));
  action += " . }}";
  if (Status err = patch_template.Parse(action)) return err;

  auto patch = edit.build(cmd, args);
  if (!patch) return patch.error();

  std::string rendered;
  if (Status err = patch_template.Execute(rendered, patch->data)) return err;
  auto body = platform::yaml::DecodeText(rendered);
  if (!body) return body.error();
  // An empty file or input decodes to null, which the service would take as
  // a patch of every matched workload to nothing.
  if (body->IsNull()) return platform::core::New("the patch is empty");

  // The service's bulk PATCH knows no dry run, so "server" is handled here
  // like "client": a mode meant to change nothing must never reach it.
  if (IsDryRun(edit.dry_run)) {
    edit.printer.output_format = "json";
    return edit.printer.Fprint(cmd.OutOrStdout(), *body);
  }

  if (Status err = RefuseUnfiltered(edit.iteration, "edit")) return err;
  // The output is printed after each change, so a format the command does
  // not have must be refused before the first one.
  if (auto format = edit.printer.Format(); !format) return format.error();
  // The run works on a copy, so the exclusion is added once per run.
  api::WorkloadIteration it = edit.iteration;
  if (Status err = UpdateBulkEditIter(it)) return err;
  std::ostream& out = cmd.OutOrStdout();
  it.accept = [&edit, &out](const model::WorkloadItem& item, int32_t) -> Status {
    WorkloadRow row = NewWorkloadItemRow(item);
    return edit.printer.Fprint(out, platform::value::Ref(row));
  };
  return client->BulkUpdateAllWorkloads(cmd.Context(), it, patch->type, *body);
}

}  // namespace

bool IsDryRun(std::string_view mode) { return !mode.empty() && mode != "none"; }

std::string PatchTemplateName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name + "_patch";
}

void WithBulkUpdateRun(Command& cmd, CLI& cli, PatchBuilder build) {
  auto edit = std::make_shared<BulkEdit>(
      BulkEdit{.printer = NewSyncPrinter(cli, std::string(kUpdatedMessage)), .build = std::move(build)});
  internal::shared::AddDryRunFlag(cmd, &edit->dry_run);
  AddSelectionFlags(cmd, cli, edit->iteration, /*hide_chunk_size=*/true);
  internal::shared::AddPrinterFlags(cmd, edit->printer, {"", "json", "yaml"});
  cmd.run = [&cli, edit](Command& c, const std::vector<std::string>& args) { return Run(cli, *edit, c, args); };
}

Status UpdateBulkEditIter(api::WorkloadIteration& it) {
  auto managed =
      platform::kube::NewRequirement(model::ProductName("/managed-by"), platform::kube::SelectorOperator::kNotIn,
                                     {"workload-optimizer", "cluster-annotation"});
  if (!managed) return managed.error();
  auto parsed = platform::kube::ParseSelector(it.selector);
  if (!parsed) return parsed.error();
  platform::kube::Selector selector;
  selector.Add(*managed);
  for (const auto& r : parsed->requirements()) selector.Add(r);
  it.selector = selector.String();
  return {};
}

}  // namespace veltrane::command::resources::workloads
