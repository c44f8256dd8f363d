/*
 * Builds the command that brings manifests up to date. Each run sends the documents through three
 * migrations and then a formatter, and writes them to standard output or, with --in-place, over
 * the input files. EachDocument adapts a filter for one node to the pipeline's lists.
 */
#include "benchvale-controller/pkg/command/fix.h"

#include <algorithm>

#include "benchvale-controller/pkg/application/migrate.h"
#include "benchvale-controller/pkg/experiment/migrate.h"
#include "benchvale-controller/pkg/vlio/filters.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "platform/cli/args.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"

namespace benchvale_controller::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;

namespace {

// A node filter applied to every document for its changes; the first
// failure names the document it came from.
template <class F>
std::shared_ptr<kyaml::ResourceFilter> EachDocument(F filter) {
  return std::make_shared<kyaml::FilterFunc>([f = std::move(filter)](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
    for (const kyaml::NodePtr& n : nodes) {
      // What the filter returns is checked only for failure. The list passed on is the one that
      // came in, so a migration takes effect only by changing the node itself.
      if (auto r = f.Filter(n); !r) return core::Fail(core::Wrap(r.error(), vlio::DocumentName(*n)));
    }
    return nodes;
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewFixCommand(core::Environment env) {
  // Held by shared pointer because the flag is parsed into it after this function has returned,
  // and the run closure reads it later still.
  auto in_place = std::make_shared<bool>(false);
  auto cmd = std::make_unique<cli::Command>("fix FILE...");
  cmd->short_text = "Fix Kubernetes manifests";
  cmd->group_id = "product";
  cmd->hidden = true;
  cmd->Flags().BoolVar(in_place.get(), "in-place", "i", false, "overwrite input files WITHOUT BACKUPS");
  cmd->run = [in_place, env = std::move(env)](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    // Standard input has no file to go back to.
    if (*in_place && std::find(args.begin(), args.end(), "-") != args.end()) {
      return core::New("cannot rewrite standard input in place: name the files to fix");
    }
    tessold::pipes::CommandIO io = tessold::pipes::FromCommand(c, env);
    // The filters run in the order listed. Formatting comes last so that it also covers what the
    // migrations wrote.
    tessold::filters::Pipeline p{
        .inputs = tessold::pipes::CommandReaders(io, args),
        .filters = {EachDocument(application::MigrateFilter{}), EachDocument(experiment::MigrateFilter{}),
                    EachDocument(vlio::MigrateMetadataFilter{}), vlio::FormatFilter()},
        .outputs = tessold::pipes::CommandWriters(io, *in_place),
    };
    return p.Execute();
  };
  return cmd;
}

}  // namespace benchvale_controller::command
