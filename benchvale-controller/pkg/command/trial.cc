/*
 * Turns each experiment in the input manifests into one generated document: a trial, or a Job made
 * from that trial. NewTrialCommand binds the flags to a shared Options and assembles a pipeline in
 * which TrialFilter converts each node and hands experiments to Generate. Generate picks the
 * parameter values, fills a trial from the template and then either returns it or builds the Job
 * that the mode names. The results become YAML nodes again, are formatted, and lose their status
 * unless --status was given.
 */
#include "benchvale-controller/pkg/command/trial.h"

#include "benchvale-controller/pkg/command/legacy.h"
#include "benchvale-controller/pkg/experiment/patch.h"
#include "benchvale-controller/pkg/experiment/trial.h"
#include "benchvale-controller/pkg/internal/server/server.h"
#include "benchvale-controller/pkg/internal/setup/setup.h"
#include "benchvale-controller/pkg/internal/trial/job.h"
#include "benchvale-controller/pkg/internal/trial/status.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/assignments.h"
#include "platform/core/format.h"
#include "platform/kyaml/node_filters.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"

namespace benchvale_controller::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace v1beta2 = api::v1beta2;
namespace svc = benchvale_sdk::api::experiments::v1alpha1;

namespace {

// Written by flag parsing and only read by the filter, which holds it as const. An empty mode asks
// for the trial itself, and status takes effect in Generate only in that case.
struct Options {
  std::map<std::string, std::string> assign;
  std::string default_behavior = "base";
  std::string mode;
  int64_t trial_number = 0;
  bool status = false;
};

// Looks at the raw node, where an absent template can be told from an empty one: `trialTemplate:
// {}` counts as present, while a missing spec, a missing key or an explicit null does not.
bool HasTrialTemplate(const kyaml::Node& node) {
  const kyaml::Node* spec = kyaml::Field(node, "spec");
  const kyaml::Node* tmpl = spec ? kyaml::Field(*spec, "trialTemplate") : nullptr;
  return tmpl != nullptr &&
         !(tmpl->kind == platform::yaml::Kind::kScalar && tmpl->ShortTag() == platform::yaml::kNullTag);
}

// The document that the options make of one experiment: its trial, the
// trial's run Job or a setup Job.
core::Result<vlio::RawExtension> Generate(const core::Context& ctx, const Options& o, const v1beta2::Experiment& exp) {
  // Checked before any conversion, so that past this point a mode other than empty or "trial" is
  // one of the three setup modes handed to the setup Job builder.
  if (!o.mode.empty() && o.mode != "trial" && o.mode != "create" && o.mode != "delete" && o.mode != "build") {
    return core::Fail("unknown mode: " + o.mode);
  }
  auto converted = internal::server::FromClusterExperiment(exp);
  if (!converted) return core::Fail(converted.error());
  std::map<std::string, benchvale_sdk::api::NumberOrString> baseline;
  // The map stays empty when the experiment has no baseline, and a null pointer is passed below
  // instead of it, so "no baseline" remains distinct from a baseline without assignments.
  if (converted->baseline) {
    for (const svc::Assignment& a : converted->baseline->assignments) baseline[a.parameter_name] = a.value;
  }
  auto assignments = svc::NewTrialAssignments(converted->experiment, o.assign,
                                              converted->baseline ? &baseline : nullptr, o.default_behavior);
  if (!assignments) return core::Fail(assignments.error());

  v1beta2::Trial trial;
  // The template fills the trial first and the chosen assignments go in afterwards. Finalizers and
  // annotations are cleared only after both steps, so nothing that either step put there reaches
  // the output.
  experiment::PopulateTrialFromTemplate(exp, trial);
  internal::server::ToClusterTrial(trial, *assignments);
  trial.metadata.finalizers.clear();
  trial.metadata.annotations.clear();
  // Only Job modes need a concrete name; a plain trial keeps its generated-name prefix. The number
  // is padded to three digits but not cut: with the prefix "demo-", 7 gives "demo-007" and 1234
  // gives "demo-1234".
  if (!o.mode.empty() && trial.metadata.name.empty()) {
    trial.metadata.name = core::Sprintf("%s%03d", trial.metadata.generate_name, o.trial_number);
  }

  vlio::RawExtension out;
  if (o.mode.empty()) {
    if (o.status) {
      internal::trial::UpdateStatus(trial);
      internal::trial::InitReadyStatus(trial);
      // A Status converts to true when it holds an error, so this branch is the failure path.
      if (core::Status err = experiment::InitPatchStatus(exp, trial)) return core::Fail(err);
    }
    out.trial = std::move(trial);
    return out;
  }
  // Starts as a failure only because a Result needs some value; both branches below replace it.
  core::Result<platform::value::Value> job = core::Fail("");
  if (o.mode == "trial") {
    // The run Job as the trial would run it: with the experiment's patches
    // of the trial's own Job merged in.
    if (core::Status err = experiment::InitPatchStatus(exp, trial)) return core::Fail(err);
    job = internal::trial::NewJob(ctx, trial);
  } else {
    // The mode string itself selects which setup Job is built: create, delete or build.
    job = internal::setup::NewJob(trial, o.mode);
  }
  if (!job) return core::Fail(job.error());
  // A Job is returned as a generic object, whereas a trial goes in its own typed field.
  out.object = std::move(*job);
  return out;
}

// The context is copied and the options are shared, since the filter runs later, inside the
// pipeline. Output follows input order, and the first document that fails ends the whole run with
// its name in the error, so no partial list is returned.
std::shared_ptr<kyaml::ResourceFilter> TrialFilter(const core::Context& ctx, std::shared_ptr<const Options> o) {
  return std::make_shared<kyaml::FilterFunc>([ctx, o](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
    vlio::ObjectSlice results;
    for (const kyaml::NodePtr& node : nodes) {
      auto item = vlio::ConvertYAMLToJSON(*node);
      if (!item) return core::Fail(core::Wrap(item.error(), vlio::DocumentName(*node)));
      // Conversion can fail in two ways: the call itself returns an error, or the item carries
      // one. Both must be checked before the item's experiment is used.
      if (item->conversion_error) return core::Fail(core::Wrap(item->conversion_error, vlio::DocumentName(*node)));
      // Documents that did not convert to an experiment are dropped, not passed through.
      if (!item->experiment) continue;
      if (!HasTrialTemplate(*node)) {
        return core::Fail(vlio::DocumentName(*node) + ": the experiment has no trial template (spec.trialTemplate)");
      }
      auto result = Generate(ctx, *o, *item->experiment);
      if (!result) return core::Fail(core::Wrap(result.error(), vlio::DocumentName(*node)));
      results.items.push_back(std::move(*result));
    }
    return results.Read();
  });
}

// Removes the status of every document.
std::shared_ptr<kyaml::ResourceFilter> ClearStatus() {
  // The nodes are changed in place through their pointers, and the same list is handed on.
  return std::make_shared<kyaml::FilterFunc>([](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
    for (const kyaml::NodePtr& n : nodes) kyaml::RemoveField(*n, "status");
    return nodes;
  });
}

}  // namespace

// The options are shared between the flag set, which writes into their fields at parse time, and
// the callback, which reads them later; both outlive this call.
std::unique_ptr<cli::Command> NewTrialCommand(core::Environment env) {
  auto o = std::make_shared<Options>();
  auto cmd = std::make_unique<cli::Command>("trial FILE...");
  cli::FlagSet& f = cmd->Flags();
  f.StringToStringVar(&o->assign, "assign", "A", {}, "assign an explicit `key=value` to a parameter");
  f.StringVar(&o->default_behavior, "default", "", "base",
              "select the `behavior` for default values; one of: none|base|min|max|rand");
  f.StringVar(&o->mode, "mode", "", "", "generate the specified trial job `mode`; one of: trial|create|delete|build");
  f.Int64Var(&o->trial_number, "job-trial-number", "", 0, "explicitly set the trial `num`ber when generating jobs");
  f.BoolVar(&o->status, "status", "", false, "partially compute the trial status");
  cmd->run = [o, env = std::move(env)](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    // The flag's type admits negative numbers, so the range is checked here, before any input is
    // read and whatever the mode.
    if (o->trial_number < 0) {
      return core::New(
          core::Sprintf("invalid value %d for --job-trial-number: a trial number is 0 or more", o->trial_number));
    }
    tessold::pipes::CommandIO io = tessold::pipes::FromCommand(c, env);
    // Order matters: the selection by kind and the legacy warning need the original experiments,
    // which TrialFilter replaces with generated documents. Formatting therefore applies to the
    // output, not the input.
    std::vector<std::shared_ptr<kyaml::ResourceFilter>> filters = {
        kyaml::AsFilter(tessold::filters::ResourceMetaFilter{.kind = "Experiment"}),
        WarnLegacyExperiments(c.ErrOrStderr()),
        TrialFilter(c.Context(), o),
        vlio::FormatFilter(),
    };
    // Appended last so that it acts on the generated documents, Jobs included.
    if (!o->status) filters.push_back(ClearStatus());
    tessold::filters::Pipeline p{
        .inputs = tessold::pipes::CommandReaders(io, args),
        .filters = std::move(filters),
        .outputs = tessold::pipes::CommandWriters(io, false),
    };
    return p.Execute();
  };
  return cmd;
}

}  // namespace benchvale_controller::command
