// delete clusters: removes the named clusters from the service, one after
// another in argument order.
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/matches_all.h"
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

namespace {

// The iteration here receives the flag values; RunDelete completes a copy of it with the names and
// the action for each cluster.
struct DeleteOptions {
  explicit DeleteOptions(const CLI& cli) : printer(NewSyncPrinter(cli, "cluster \"{{ .Name }}\" deleted.\n")) {}

  Printer printer;
  api::ClusterIteration it;
};

// Deletion is driven by a scan: the scan fetches each named cluster and hands it to the accept
// callback, which deletes and reports it.
core::Status RunDelete(cli::Command& cmd, CLI& cli, DeleteOptions& o, const std::vector<std::string>& args) {
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  api::ClusterIteration it = o.it;
  it.names = args;
  // Must come before any scan, since without names the scan would offer every cluster to the
  // deleting callback.
  if (internal::shared::MatchesAll(it)) return core::New("refusing to delete all clusters");
  const core::Context& ctx = cmd.Context();
  std::ostream& os = cmd.OutOrStdout();
  const api::Veltrane& c = *client;
  // The request comes first and the line is printed after it, so a cluster whose deletion failed
  // is not reported as deleted.
  it.accept = [&](const model::ClusterItem& item, int32_t) -> core::Status {
    if (core::Status err = c.DeleteCluster(ctx, api::ClusterName(item.name))) return err;
    // The row is made from a Cluster, but the scan delivers a list item, so the fields at hand are
    // copied over. Just name, labels and state are known here.
    model::Cluster deleted;
    deleted.name = item.name;
    deleted.labels = item.labels;
    deleted.status.phase = item.state;
    ClusterRow row = NewClusterRow(deleted);
    return o.printer.Fprint(os, platform::value::Ref(row));
  };
  // The named scan stops at the first cluster it cannot fetch; with
  // --ignore-not-found a missing cluster is passed over instead, so each
  // name is scanned on its own.
  if (!it.ignore_not_found) return client->ScanClusters(ctx, it);
  for (const std::string& name : args) {
    api::ClusterIteration one = it;
    one.names = {name};
    core::Status err = client->ScanClusters(ctx, one);
    // A 404 moves on to the next name; any other error ends the command and leaves the later names
    // alone.
    if (err && core::StatusCode(err) != 404) return err;
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand(CLI& cli) {
  auto o = std::make_shared<DeleteOptions>(cli);
  auto cmd = std::make_unique<cli::Command>("clusters CLUSTER_NAME...");
  cmd->aliases = {"cluster"};
  cmd->short_text = "Delete one or more clusters";
  // Lets an empty argument list through, so that RunDelete can refuse it with its own message.
  cmd->args = cli::ArbitraryArgs();
  cmd->annotations["Scope"] = "manage:clusters";
  cmd->valid_args_function = ValidNames(cli);
  internal::shared::AddPrinterFlags(*cmd, o->printer);
  internal::shared::AddResourceByNameFlags(*cmd, o->it);

  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) { return RunDelete(c, cli, *o, args); };
  return cmd;
}

}  // namespace veltrane::command::resources::clusters
