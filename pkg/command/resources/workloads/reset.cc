// `edit workloads reset` (hidden): posts a "Reset" status message to each
// matched workload, which makes the service drop the workload's
// recommendations and, with --workload-created, take a new creation time.
#include <memory>

#include "pkg/command/internal/shared/flag_values.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/edit.h"
#include "pkg/command/resources/workloads/row.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/core/time.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Status;
namespace api = veltrane_sdk::api;
namespace model = veltrane_sdk::model;

namespace {

// An empty namespace drops its segment together with the slash: "c1/ns/deployments/web" with one,
// "c1/deployments/web" without.
constexpr std::string_view kResetMessage =
    "workload \"{{ .ClusterName }}/{{ with .Namespace }}{{ . }}/{{ end }}{{ .Resource }}/{{ .Name }}\" reset.\n";

// State shared by the flags, which write into it while arguments are parsed, and RunReset, which
// reads it afterwards. A zero workload_created means no creation time was given.
struct ResetOptions {
  Printer printer;
  api::WorkloadIteration iteration;
  platform::core::Time workload_created;
};

Status RunReset(CLI& cli, ResetOptions& o, Command& cmd) {
  std::unique_ptr<api::Veltrane> client = api::New(cli.ServerClient(), cli.APIEndpoint());
  if (Status err = RefuseUnfiltered(o.iteration, "reset")) return err;
  // The output is printed after each change, so a format the command does
  // not have must be refused before the first one.
  if (auto format = o.printer.Format(); !format) return format.error();
  // Stays empty when no time was given, and the same text goes to every matched workload.
  std::string message;
  if (!o.workload_created.IsZero()) message = o.workload_created.Format(platform::core::kRFC3339);

  // Works on a copy because the callback below captures locals of this call by reference. Stored
  // in the shared options, it would outlive them.
  api::WorkloadIteration it = o.iteration;
  std::ostream& out = cmd.OutOrStdout();
  const platform::core::Context& ctx = cmd.Context();
  it.accept = [&](const model::WorkloadItem& item, int32_t) -> Status {
    model::WorkloadForm form{
        .cluster_name = item.cluster_name, .resource = item.resource, .namespace_ = item.namespace_, .name = item.name};
    form.messages.messages.push_back(model::StatusChange{.reason = "Reset", .message = message});
    // The post comes before the print, so a line in the output means that the service took the
    // reset. On an error the callback returns without printing.
    if (Status err = client->SynchronizeWorkload(ctx, form)) return err;
    WorkloadRow row = NewWorkloadItemRow(item);
    return o.printer.Fprint(out, platform::value::Ref(row));
  };
  return client->ScanWorkloads(ctx, it);
}

}  // namespace

std::unique_ptr<Command> NewResetCommand(CLI& cli) {
  // The run callback holds a share of the options, which keeps the addresses given to the flags
  // below valid for as long as the command can run. cli is captured by reference and must outlive
  // the command.
  auto opts = std::make_shared<ResetOptions>(ResetOptions{.printer = NewSyncPrinter(cli, std::string(kResetMessage))});
  auto cmd = std::make_unique<Command>("reset");
  cmd->short_text = "Reset one or more workloads";
  cmd->hidden = true;
  cmd->annotations["Scope"] = "manage:workloads";

  AddSelectionFlags(*cmd, cli, opts->iteration);
  internal::shared::AddPrinterFlags(*cmd, opts->printer, {"", "json", "yaml"});
  cmd->Flags().Var(std::make_unique<internal::shared::TimeValue>(&opts->workload_created), "workload-created", "c",
                   "the created `timestamp` of the workload");

  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>&) { return RunReset(cli, *opts, c); };
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
