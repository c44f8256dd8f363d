// get clusters: lists the service's clusters, or the named ones in
// argument order.
#include <mutex>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/output.h"
#include "pkg/command/resources/clusters/commands.h"
#include "pkg/command/resources/clusters/completion.h"
#include "pkg/command/resources/clusters/row.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::clusters {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace shared = internal::shared;

namespace {

// The settings of one command object: NewGetCommand binds flags to these fields by address, and
// RunGet reads them once the flags are parsed.
struct GetOptions {
  explicit GetOptions(const CLI& cli) : printer(NewPrinter(cli, "")) {}

  Printer printer;
  api::ClusterIteration it;
  std::string field_selector;
  std::string sort_by;
  bool show_node_labels = false;
};

core::Status RunGet(cli::Command& cmd, CLI& cli, GetOptions& o, const std::vector<std::string>& args) {
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  ClusterOutput out;
  // Works on a copy, so the names and the handler of this run, which points at locals, do not stay
  // in the shared options.
  api::ClusterIteration it = o.it;
  it.names = args;
  // Unsorted, unselected rows of a table-style format are made as the
  // clusters come and not kept.
  if (o.field_selector.empty() && o.sort_by.empty()) {
    // A format that cannot stream gives a false value here and falls through to the held rows
    // below.
    if (auto rows = o.printer.StreamRows(cmd.OutOrStdout())) {
      std::mutex mu;
      // The row is built before the lock is taken, so scan tasks wait for each other only while a
      // row is written.
      it.handle = [&rows, &mu](model::Cluster& c) -> core::Status {
        ClusterRow row = NewClusterRow(c);
        std::lock_guard lock(mu);
        return rows->Add(platform::value::Ref(row));
      };
      // The scan runs to its end as the argument, while rows and mu still live; Finish then
      // receives its status, errors included.
      return rows->Finish(client->ScanClusters(cmd.Context(), it));
    }
  }
  // Set before the scan, because Add reads it for each cluster to decide whether to keep the
  // record.
  out.records = o.printer.ShowsRecords();
  it.handle = [&out](model::Cluster& c) -> core::Status {
    out.Add(c);
    return {};
  };
  // Scan, filter and sort each return on failure, so on this path nothing is printed unless all
  // three succeed.
  if (core::Status err = client->ScanClusters(cmd.Context(), it)) return err;
  if (core::Status err = shared::FilterBy(out, o.field_selector)) return err;
  if (core::Status err = shared::SortBy(out, o.sort_by)) return err;
  // Comes after filtering and sorting, and clears only the rows' own copies. Rows without a record
  // have no nodes, so the inner loop does nothing for them.
  if (!o.show_node_labels) {
    for (ClusterRow& row : out.items) {
      for (model::Node& node : row.cluster.nodes) node.labels.clear();
    }
  }
  return o.printer.Fprint(cmd.OutOrStdout(), platform::value::Ref(out));
}

}  // namespace

std::unique_ptr<cli::Command> NewGetCommand(CLI& cli) {
  // Shared with the run handler below, which keeps the fields alive for as long as the flags may
  // write to them.
  auto o = std::make_shared<GetOptions>(cli);
  auto cmd = std::make_unique<cli::Command>("clusters CLUSTER_NAME...");
  cmd->aliases = {"cluster"};
  cmd->short_text = "Display one or more clusters";
  cmd->args = cli::ArbitraryArgs();
  cmd->annotations["Scope"] = "manage:clusters view:clusters";
  cmd->annotations["PrinterShowLabels"] = "true";
  cmd->valid_args_function = ValidNames(cli);

  shared::AddPrinterFlags(*cmd, o->printer);
  ClusterRow row;
  shared::AddOutputFlags(*cmd, platform::value::Ref(row), &o->field_selector, &o->sort_by);
  shared::AddResourceFlags(*cmd, o->it);
  cmd->Flags().BoolVar(&o->show_node_labels, "show-node-labels", "", false, "show node labels");

  // Holds the options by shared pointer but cli by reference, so cli must outlive the command.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) { return RunGet(c, cli, *o, args); };
  return cmd;
}

}  // namespace veltrane::command::resources::clusters
