/*
 * Deletes the selected workloads from inside a scan: the accept callback sends the delete for the
 * item it is handed, then prints a row for it. Building the command binds the flags to an options
 * object that the run closure shares, so Run reads the values parsed later. An unfiltered
 * selection and an unusable output format are both refused before the scan starts.
 */
#include "pkg/command/resources/workloads/delete.h"

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/row.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::workloads {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;

namespace {

struct Options {
  explicit Options(const CLI& cli) : printer(NewSyncPrinter(cli, "workload \"{{ .Name }}\" deleted.\n")) {}

  Printer printer;
  api::WorkloadIteration it;
};

core::Status Run(cli::Command& cmd, CLI& cli, Options& o) {
  std::ostream& os = cmd.OutOrStdout();
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  if (core::Status err = RefuseUnfiltered(o.it, "delete")) return err;
  // The output is printed after each change, so a format the command does
  // not have must be refused before the first one.
  if (auto format = o.printer.Format(); !format) return format.error();
  // The callback goes on a copy, so the flag-bound iteration never holds references to this call's
  // locals.
  api::WorkloadIteration it = o.it;
  const api::Veltrane& c = *client;
  const core::Context& ctx = cmd.Context();
  it.accept = [&](const model::WorkloadItem& item, int32_t) -> core::Status {
    if (core::Status err = c.DeleteWorkload(ctx, {.cluster_name = item.cluster_name,
                                                  .workload_resource = item.resource,
                                                  .workload_namespace = item.namespace_,
                                                  .workload_name = item.name})) {
      // Returning before the row is printed means a line appears only for a workload whose delete
      // succeeded.
      return err;
    }
    WorkloadRow row = NewWorkloadItemRow(item);
    return o.printer.Fprint(os, platform::value::Ref(row));
  };
  return client->ScanWorkloads(ctx, it);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand(CLI& cli) {
  auto o = std::make_shared<Options>(cli);
  auto cmd = std::make_unique<cli::Command>("workloads");
  cmd->aliases = {"workload"};
  cmd->short_text = "Delete one or more workloads";
  cmd->args = cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads";
  internal::shared::AddPrinterFlags(*cmd, o->printer);
  AddSelectionFlags(*cmd, cli, o->it, /*hide_chunk_size=*/true);
  // The closure co-owns the options that the flags write into, but holds `cli` by reference, so
  // `cli` must outlive the command.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>&) { return Run(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
