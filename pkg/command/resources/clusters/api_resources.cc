// get api-resources and edit api-resources: the API-resource mappings the
// service keeps for one cluster, printed as a table and read back from it.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/output.h"
#include "pkg/command/resources/clusters/api_resource_table.h"
#include "pkg/command/resources/clusters/commands.h"
#include "pkg/command/resources/clusters/completion.h"
#include "pkg/command/resources/clusters/row.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/core/format.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::clusters {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace shared = internal::shared;

namespace {

// The flags write into these members while the command line is parsed, and the run function reads
// them afterwards.
struct GetAPIResourcesOptions {
  explicit GetAPIResourcesOptions(const CLI& cli) : printer(NewPrinter(cli, "")) {}

  Printer printer;
  std::string field_selector;
  std::string sort_by;
};

struct EditAPIResourcesOptions {
  std::string filename;
  // Takes precedence over filename, which is then not even opened.
  bool reset = false;
  // Singular names by resource name. The table has no column for them, so they can only come from
  // the flag.
  std::map<std::string, std::string> singular;
};

// Reads and checks the whole table before the update is sent, so a damaged input leaves the
// service unchanged. With reset the list stays empty, and that empty list is what gets posted.
core::Status RunEditAPIResources(cli::Command& cmd, CLI& cli, const EditAPIResourcesOptions& o,
                                 const std::string& name) {
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  std::vector<model::ClusterPreferredResource> resources;
  if (!o.reset) {
    if (o.filename.empty()) {
      return core::New("the API resources must be given with --filename (\"-\" for standard input) or --reset");
    }
    // Opened for reading only; the stream closes when the run ends.
    std::ifstream file;
    // Points at standard input or at the file above, which is declared outside the branch so that
    // it is still open while the table is read.
    std::istream* in = &std::cin;
    if (o.filename != "-") {
      // Binary mode leaves line ends as they are; the table reader drops a trailing carriage
      // return itself.
      file.open(o.filename, std::ios::in | std::ios::binary);
      if (!file) return core::Errorf("open %s: %s", o.filename, std::strerror(errno));
      in = &file;
    }
    auto read = ReadAPIResourceTable(*in, o.singular);
    if (!read) return read.error();
    resources = std::move(*read);
  }
  // A status tests true when it holds an error.
  if (core::Status err = client->UpdateClusterPreferredResources(cmd.Context(), api::ClusterName(name), resources)) {
    return err;
  }
  cmd.OutOrStdout() << "API resources updated.\n";
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewGetAPIResourcesCommand(CLI& cli) {
  // The options are shared because the flags keep pointers into them and the run function needs
  // them after this function has returned. The captured cli is a plain reference and must outlive
  // the command.
  auto o = std::make_shared<GetAPIResourcesOptions>(cli);
  auto cmd = std::make_unique<cli::Command>("api-resources CLUSTER_NAME");
  cmd->short_text = "Display API resources registered for a cluster";
  cmd->hidden = true;
  cmd->args = cli::ExactArgs(1);
  cmd->annotations["Scope"] = "manage:clusters view:clusters";
  cmd->valid_args_function = ValidNames(cli);

  shared::AddPrinterFlags(*cmd, o->printer);
  ClusterAPIResourceRow row;
  shared::AddOutputFlags(*cmd, platform::value::Ref(row), &o->field_selector, &o->sort_by);

  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
    auto view = client->GetClusterAPIResources(c.Context(), api::ClusterName(args[0]));
    if (!view) return view.error();
    ClusterAPIResourceListOutput out;
    // A cluster without a resource list is no error: the output stays empty and is printed as
    // such.
    if (const auto& resources = (*view)->ClusterAPIResources().resources) {
      for (const model::APIResource& r : *resources) out.Add(r);
    }
    // Filtering comes first so that only the kept rows are sorted. A bad selector or sort key
    // returns before anything is printed.
    if (core::Status err = shared::FilterBy(out, o->field_selector)) return err;
    if (core::Status err = shared::SortBy(out, o->sort_by)) return err;
    return o->printer.Fprint(c.OutOrStdout(), platform::value::Ref(out));
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewEditAPIResourcesCommand(CLI& cli) {
  auto o = std::make_shared<EditAPIResourcesOptions>();
  auto cmd = std::make_unique<cli::Command>("api-resources CLUSTER_NAME");
  cmd->short_text = "Edit the API resources for a cluster";
  cmd->hidden = true;
  cmd->args = cli::ExactArgs(1);
  cmd->annotations["Scope"] = "manage:clusters";
  cmd->valid_args_function = ValidNames(cli);

  cli::FlagSet& flags = cmd->Flags();
  flags.StringVar(&o->filename, "filename", "f", "", "the file `path` of the resources to use");
  (void)cmd->MarkFlagFilename("filename");
  flags.BoolVar(&o->reset, "reset", "", false, "reset the API resource mappings for the cluster");
  // May map several names; deployments=deployment gives the row named deployments the singular
  // name deployment. A name that matches no row has no effect.
  flags.StringToStringVar(&o->singular, "singular", "", {}, "`name=singular` mapping");

  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) {
    // The options are read here, at run time, when the flags have been parsed.
    return RunEditAPIResources(c, cli, *o, args[0]);
  };
  return cmd;
}

}  // namespace veltrane::command::resources::clusters
