#include "pkg/command/resources/workloads/metadata.h"

#include <mutex>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/key_value_args.h"
#include "pkg/command/resources/workloads/row.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/core/ascii.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::workloads {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;

namespace {

constexpr std::string_view kUpdated =
    "workload \"{{ .ClusterName }}/{{ with .Namespace }}{{ . }}/{{ end }}{{ .Resource }}/{{ .Name }}\" updated.\n";

struct Options {
  Options(const CLI& cli, std::string_view kind) : printer(NewSyncPrinter(cli, std::string(kUpdated))), kind(kind) {}

  Printer printer;
  api::WorkloadIteration it;
  std::string kind;  // "Labels" or "Annotations"
  bool list = false;
};

api::WorkloadName NameOf(const model::WorkloadItem& item) {
  return {.cluster_name = item.cluster_name,
          .workload_resource = item.resource,
          .workload_namespace = item.namespace_,
          .workload_name = item.name};
}

core::Status Update(const core::Context& ctx, const api::Veltrane& client, Options& o, std::ostream& os,
                    const std::vector<std::string>& args) {
  auto patch = internal::shared::ParseKeyValueArgs(core::ToLowerAscii(o.kind), args);
  if (!patch) return patch.error();
  api::WorkloadIteration it = o.it;
  it.accept = [&](const model::WorkloadItem& item, int32_t) -> core::Status {
    auto updated = client.UpdateWorkload(ctx, NameOf(item), "strategic", *patch);
    if (!updated) return updated.error();
    WorkloadRow row = NewWorkloadItemRow(item);
    return o.printer.Fprint(os, platform::value::Ref(row));
  };
  return client.ScanWorkloads(ctx, it);
}

core::Status List(const core::Context& ctx, const api::Veltrane& client, Options& o, std::ostream& os) {
  o.printer.template_text = "{{ range $key, $value := ." + o.kind + " }}{{ $key }}={{ $value }}\n{{ end }}";
  const std::string heading =
      "{{ if ." + o.kind +
      " }}# {{ .ClusterName }}/{{ with .Namespace }}{{ . }}/{{ end }}{{ .Resource }}/{{ .Name }}\n{{ end }}";
  const bool labels = o.kind == "Labels";
  api::WorkloadIteration it = o.it;
  it.accept = [&](const model::WorkloadItem& item, int32_t total) -> core::Status {
    if (total > 1) {
      // Under the printer's lock, so that no rendering sees the template
      // half changed.
      std::lock_guard lock(*o.printer.mu);
      if (!o.printer.template_text.starts_with("{{ if ")) o.printer.template_text = heading + o.printer.template_text;
    }
    // The list item carries the labels; annotations need the full record.
    if (!labels) return {};
    WorkloadRow row = NewWorkloadItemRow(item);
    (void)o.printer.Fprint(os, platform::value::Ref(row));
    return api::ErrDoNotFetch;
  };
  it.handle = [&](model::Workload& w) -> core::Status {
    WorkloadRow row = NewWorkloadRow(w);
    return o.printer.Fprint(os, platform::value::Ref(row));
  };
  return client.ScanWorkloads(ctx, it);
}

core::Status Run(cli::Command& cmd, CLI& cli, Options& o, const std::vector<std::string>& args) {
  std::ostream& os = cmd.OutOrStdout();
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  if (core::Status err = RefuseUnfiltered(o.it, "update")) return err;
  // The output is printed after each change, so a format the command does
  // not have must be refused before the first one.
  if (auto format = o.printer.Format(); !format) return format.error();
  if (o.list) return List(cmd.Context(), *client, o, os);
  return Update(cmd.Context(), *client, o, os, args);
}

}  // namespace

std::unique_ptr<cli::Command> NewMetadataCommand(CLI& cli, std::string_view kind) {
  auto o = std::make_shared<Options>(cli, kind);
  auto cmd = std::make_unique<cli::Command>("workloads KEY=VALUE...");
  cmd->aliases = {"workload"};
  internal::shared::AddPrinterFlags(*cmd, o->printer);
  AddSelectionFlags(*cmd, cli, o->it, /*hide_chunk_size=*/true);
  cmd->Flags().BoolVar(&o->list, "list", "", false, "display (do not edit) KEY=VALUE pairs, one per line");
  (void)cmd->MarkFlagsMutuallyExclusive({"list", "output"});
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) { return Run(c, cli, *o, args); };
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
