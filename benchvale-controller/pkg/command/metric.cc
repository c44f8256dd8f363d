/*
 * Builds the command that renders an experiment's metric queries with values given as flags. A run
 * keeps only the Experiment documents, passes each through its own PromTestReader, and writes the
 * documents the reader produces in place of the input. The flags fill one shared reader, which
 * serves as the template for those copies.
 */
#include "benchvale-controller/pkg/command/metric.h"

#include "benchvale-controller/pkg/experiment/promtest.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"

namespace benchvale_controller::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;

namespace {

// Where a document came from, for errors: its file, else its name.
std::string Origin(const kyaml::Node& node) {
  std::string path(kyaml::GetAnnotation(node, kyaml::kPathAnnotation));
  const kyaml::Node* meta = kyaml::Field(node, "metadata");
  std::string name = meta ? std::string(kyaml::FieldString(*meta, "name")) : std::string();
  // The kind is fixed because only Experiments get this far. With a path and a name the result
  // reads `exp.yaml: Experiment "tune"`.
  std::string doc = name.empty() ? "Experiment" : "Experiment \"" + name + "\"";
  return path.empty() ? doc : path + ": " + doc;
}

}  // namespace

std::unique_ptr<cli::Command> NewMetricCommand(core::Environment env) {
  // Shared with the run closure, because the flags are parsed into its fields after this function
  // has returned.
  auto settings = std::make_shared<experiment::PromTestReader>();
  auto cmd = std::make_unique<cli::Command>("metric FILE...");
  cmd->short_text = "Debug experiment metric queries";
  cmd->long_text = "Render metric queries using specified values.";
  // Help lists the flags in the order they are added below, not by name.
  cmd->Flags().sort_flags = false;
  cmd->Flags().StringVar(&settings->trial_name, "trial", "", "", "trial `name` to use");
  cmd->Flags().StringVar(&settings->metric_name, "metric", "", "", "metric `name` to print or empty for all metrics");
  cmd->Flags().StringVar(&settings->start_time, "start", "", "", "trial start `time`");
  cmd->Flags().StringVar(&settings->duration, "duration", "", "", "trial `duration` (instead of completion)");
  cmd->Flags().StringVar(&settings->completion_time, "completion", "", "", "trial end `time`");
  cmd->run = [settings, env = std::move(env)](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    // Must come before render, which would otherwise try to decode every kind of document as an
    // experiment.
    auto experiments = std::make_shared<kyaml::FilterFunc>([](kyaml::Nodes nodes) {
      return tessold::filters::ResourceMetaFilter{.kind = "Experiment"}.Filter(std::move(nodes));
    });
    auto render = std::make_shared<kyaml::FilterFunc>([settings](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
      kyaml::Nodes out;
      for (const kyaml::NodePtr& node : nodes) {
        // Each experiment is read into a record of its own, so that nothing
        // of one reaches the next.
        experiment::PromTestReader reader = *settings;
        reader.experiment = {};
        // A failure on one experiment ends the filter and names the document. What earlier
        // experiments rendered is dropped with out.
        if (core::Status err = vlio::DecodeYAMLToJSON(*node, reader.experiment)) {
          return core::Fail(core::Wrap(err, Origin(*node)));
        }
        auto docs = reader.Read();
        if (!docs) return core::Fail(core::Wrap(docs.error(), Origin(*node)));
        // Rendered documents keep the order of their experiments. With no experiment in the input,
        // out stays empty and is returned without an error.
        out.insert(out.end(), docs->begin(), docs->end());
      }
      return out;
    });
    tessold::pipes::CommandIO io = tessold::pipes::FromCommand(c, env);
    tessold::filters::Pipeline p{
        .inputs = tessold::pipes::CommandReaders(io, args),
        .filters = {experiments, render},
        .outputs = tessold::pipes::CommandWriters(io, false),
    };
    return p.Execute();
  };
  return cmd;
}

}  // namespace benchvale_controller::command
