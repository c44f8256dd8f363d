// create cluster: registers a cluster with the service.
#include <map>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/clusters/commands.h"
#include "pkg/command/resources/clusters/row.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::clusters {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;

namespace {

// The flags write into this object and the run function reads it later, so it has to outlive the
// constructor function that creates it.
struct CreateOptions {
  explicit CreateOptions(const CLI& cli) : printer(NewPrinter(cli, "cluster \"{{ .Name }}\" created.\n")) {}

  Printer printer;
  std::map<std::string, std::string> labels;
};

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(CLI& cli) {
  auto o = std::make_shared<CreateOptions>(cli);
  auto cmd = std::make_unique<cli::Command>("cluster NAME");
  cmd->short_text = "Create a cluster";
  // This guarantees that args[0] exists when the command runs.
  cmd->args = cli::ExactArgs(1);
  cmd->annotations["Scope"] = "manage:clusters";
  internal::shared::AddPrinterFlags(*cmd, o->printer);
  // The flag keeps the address of the labels map, which therefore must not move or be freed while
  // the command exists.
  cmd->Flags().StringToStringVar(&o->labels, "set-label", "", {}, "label `key=value` pairs to assign");

  // The captured copy of o keeps the options alive as long as the command. cli is held by
  // reference and must outlive it.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
    auto created = client->CreateCluster(c.Context(), {.name = args[0], .labels = o->labels});
    if (!created) return created.error();
    // The row is built from the record the service returned, not from the arguments.
    ClusterRow row = NewClusterRow((*created)->Cluster());
    return o->printer.Fprint(c.OutOrStdout(), platform::value::Ref(row));
  };
  return cmd;
}

}  // namespace veltrane::command::resources::clusters
