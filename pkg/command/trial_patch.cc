/*
 * Turns a trial of one experiment into patches and delivers them. Run reads the experiment from
 * the cluster, from manifests or from both; ExperimentCollector lifts the Experiment documents out
 * of that stream, and what is left over becomes the resources to patch. Exactly one experiment has
 * to remain before patches are generated. The result is then printed, written to files, applied to
 * the manifests that were read, or sent to the cluster, with the choice tested in that order.
 */
#include "pkg/command/trial_patch.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "benchvale-controller/pkg/vlio/object_list.h"
#include "benchvale-sdk/pkg/api/client.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "pkg/command/internal/patch/filename.h"
#include "pkg/command/internal/patch/patch_files.h"
#include "pkg/command/internal/patch/trial.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/product.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/file.h"
#include "platform/core/format.h"
#include "platform/kyaml/rnode.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/gather/filter.h"
#include "tessold/pkg/pipes/command.h"
#include "tessold/pkg/pipes/kubectl.h"
#include "tessold/pkg/readers/runtime.h"
#include "tessold/pkg/resource/resource.h"

namespace veltrane::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace pipes = tessold::pipes;
namespace v1alpha1 = benchvale_sdk::api::experiments::v1alpha1;
namespace vlio = benchvale_controller::vlio;
using internal::patch::TrialPatch;
using internal::patch::TrialPatches;

namespace {

// The flag parser writes into these fields through pointers taken in NewTrialPatchCommand, so the
// object has to stay in place for as long as the command can run.
struct Options {
  // Empty means that no patch files are wanted, and "-" prints the patches instead of naming a
  // directory.
  std::string directory;
  std::vector<std::string> filenames;
  // Read together with filenames, but on its own it does not ask for manifests to be patched; Run
  // keeps the two apart for that reason.
  std::string experiment_file;
  int64_t trial = 0;
  std::map<std::string, std::string> trial_selector;
  std::string dry_run;
  pipes::Kubectl kubectl;
};

// Takes the Experiment documents out of the stream into the list; every
// other document passes.
class ExperimentCollector final : public kyaml::ResourceFilter {
 public:
  // The list is borrowed, not owned: it has to outlive the pipeline that holds this filter.
  ExperimentCollector(std::string name, vlio::ObjectList* list) : name_(std::move(name)), list_(list) {}

  core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) override {
    kyaml::Nodes out;
    for (auto& node : nodes) {
      auto meta = kyaml::GetMeta(*node);
      if (!meta) return core::Fail(meta.error());
      // Only the kind is compared, not the API version, so a foreign document of kind Experiment
      // is taken out of the stream as well. Run turns it down later if it has no typed record.
      if (meta->kind != "Experiment") {
        out.push_back(std::move(node));
        continue;
      }
      // An experiment with another name is dropped altogether: it is neither listed nor passed on.
      // With the name "a", a stream of experiments "a" and "b" and a Deployment leaves "a" in the
      // list and the Deployment in the output.
      if (!name_.empty() && meta->name != name_) continue;
      if (core::Status err = list_->Write({node})) return core::Fail(err);
    }
    return out;
  }

 private:
  std::string name_;
  vlio::ObjectList* list_;
};

// The experiment lookup asks the cluster that the patches go to: the
// kubectl runs of the cluster reader get the --context of the command.
tessold::readers::Executor WithContext(std::string context) {
  // The context is captured by value, so the executor does not depend on the options it was made
  // from.
  return [context](const platform::proc::Command& c) -> core::Result<std::string> {
    // The reader's own run, with no executor of its own, so that the run
    // is traced and fails as every cluster read does.
    tessold::readers::Command run;
    run.process = c;
    // The flag goes in front of the arguments the reader chose: {"get", "x"} becomes {"--context",
    // context, "get", "x"}.
    run.process.args.insert(run.process.args.begin(), {"--context", context});
    return run.Output();
  };
}

// Gives "a, b" for {"a", "b"} and an empty string for an empty list.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

core::Status WriteFiles(const Options& o, const TrialPatches& patches) {
  // The folders that have to be made get owner-only access; one that exists
  // keeps its own, so that "-d ." never changes the working directory's mode.
  if (core::Status err = core::MakeDirectories(o.directory, 0700)) return err;
  internal::patch::PatchFiles files;
  // The first failure ends the loop, so the patches after it are not written.
  for (const auto& p : patches.items) {
    internal::patch::FilenameValues values{.namespace_ = p->target.namespace_,
                                           .api_version = p->target.api_version,
                                           .kind = core::ToLowerAscii(p->target.kind),
                                           .name = p->target.name,
                                           .patch_type = p->patch_type};
    auto path = internal::patch::EvalPatchFilename(o.directory, "{Kind}_{Name}.json", values);
    if (!path) return path.error();
    // Reads "Deployment/web in prod", or "ClusterRole/admin" for a target without a namespace.
    std::string target = p->target.kind + "/" + p->target.name;
    if (!p->target.namespace_.empty()) target += " in " + p->target.namespace_;
    if (core::Status err = files.Write(*path, target, p->patch)) return err;
  }
  return {};
}

// Patches go out one at a time and the first failure ends the loop. Nothing here takes back the
// ones already sent, so a failure can leave the cluster partly patched.
core::Status PatchCluster(cli::Command& cmd, Options& o, const TrialPatches& patches) {
  for (const auto& p : patches.items) {
    std::string output;
    // An empty value and "none" both mean a real run, which leaves the output format unset. In a
    // dry run each object is printed as YAML behind its own "---", so that several patches form
    // one multi-document stream.
    if (!o.dry_run.empty() && o.dry_run != "none") {
      cmd.OutOrStdout() << "---\n" << std::flush;
      output = "yaml";
    }
    // The flags' namespace served the experiment lookup; each patch goes
    // to its target's namespace.
    o.kubectl.namespace_ = p->target.namespace_;
    pipes::ExecWriter writer = o.kubectl.Patch(cmd.Context(), pipes::PatchType(p->patch_type), pipes::Patch(p->patch),
                                               pipes::DryRun(o.dry_run), pipes::Output(output));
    std::ostream& out = cmd.OutOrStdout();
    std::ostream& err = cmd.ErrOrStderr();
    // Both sinks are set before Write is called and hold references to the command's streams,
    // which outlive this writer. Flushing each chunk keeps the output in step with what the
    // command prints itself.
    writer.process().command.output =
        platform::proc::Sink::StreamTo([&out](std::string_view s) { out << s << std::flush; });
    writer.process().command.error_output =
        platform::proc::Sink::StreamTo([&err](std::string_view s) { err << s << std::flush; });
    auto target = p->Read();
    if (!target) return target.error();
    if (core::Status e = writer.Write(*target)) return e;
  }
  return {};
}

core::Status Run(cli::Command& cmd, CLI& ctx_cli, Options& o, const std::vector<std::string>& args) {
  // A negative number stands for "no trial given" below, so one typed on
  // the command line would quietly pick whichever trial matches instead.
  if (cmd.Flags().Changed("trial") && o.trial < 0) {
    return core::Errorf("invalid trial number %d: trial numbers are not negative", o.trial);
  }
  // Without the flag the number is -1 and not the default 0, because 0 can be asked for: "--trial
  // 0" gives 0, no flag gives -1.
  int64_t trial_number = cmd.Flags().Changed("trial") ? o.trial : -1;
  // Works on a copy: o.filenames has to stay as typed, since the choice of destination below asks
  // whether --filename was given, and the experiment file must not count as one.
  std::vector<std::string> filenames = o.filenames;
  if (!o.experiment_file.empty()) filenames.push_back(o.experiment_file);
  std::string exp_name = args.empty() ? "" : args[0];

  ambrell::client::Endpoint endpoint = LocateEndpoint(ctx_cli, Service::kExperiments);
  // Only the transport is moved out of endpoint; its override_url is still needed just below.
  auto client = benchvale_sdk::api::NewClient(endpoint.server, std::move(endpoint.transport));
  if (!client) return client.error();
  internal::patch::TrialPatchGenerator gen{.experiments_api = v1alpha1::NewAPI(*client, endpoint.override_url),
                                           .trial_number = trial_number,
                                           .trial_selector = o.trial_selector};

  tessold::filters::Pipeline reading;
  // The cluster is asked only when a name is given, and the field selector narrows the answer to
  // it: "web" selects metadata.name=web in the namespace of the kubectl flags.
  if (!exp_name.empty()) {
    tessold::resource::Resource r;
    r.Set(tessold::api::Kubernetes{
        .namespace_ = o.kubectl.namespace_, .types = {"experiments"}, .field_selector = "metadata.name=" + exp_name});
    reading.inputs.push_back(std::make_shared<tessold::resource::Resource>(std::move(r)));
  }
  if (!filenames.empty()) {
    reading.inputs.push_back(std::make_shared<tessold::resource::Resource>(tessold::resource::NewResource(filenames)));
  }
  std::error_code ec;
  // The error_code overload reports an unreadable working directory as an error to return; the
  // other one would throw.
  std::filesystem::path cwd = std::filesystem::absolute(".", ec);
  if (ec) return core::New("unable to read the working directory: " + ec.message());
  tessold::gather::EntryFilter expand{.depth = 100,
                                      .working_directory = cwd.string(),
                                      .kubeconfig = o.kubectl.kube_config,
                                      .environment = ctx_cli.environment};
  if (!o.kubectl.context.empty()) expand.kubectl_executor = WithContext(o.kubectl.context);
  vlio::ObjectList experiments;
  // The order matters: the expansion replaces the inputs by the documents they refer to, and the
  // collector can only pick out Experiments once those are in the stream.
  reading.filters.push_back(kyaml::AsFilter(std::move(expand)));
  reading.filters.push_back(std::make_shared<ExperimentCollector>(exp_name, &experiments));
  auto resources = reading.Read();
  if (!resources) return resources.error();

  if (experiments.items.empty()) {
    return core::Errorf(
        "experiment %q not found, use '-e experiment.yaml' or ensure the experiment is accessible via 'kubectl'",
        exp_name);
  }
  // With a name given, two items mean two copies of the same experiment, for instance one from the
  // cluster and one from the file given with -e.
  if (experiments.items.size() > 1) {
    if (!exp_name.empty()) {
      return core::Errorf("the experiment name %q is ambigous, please include only one copy of the experiment manifest",
                          exp_name);
    }
    std::vector<std::string> names;
    for (const auto& item : experiments.items) {
      // An item without a typed record still has its raw document, so the name is looked up there,
      // checking each level's type. Items without a string name are left out of the message.
      if (item.experiment) {
        names.push_back(item.experiment->metadata.name);
      } else if (item.object && item.object->IsMap()) {
        const auto* meta = item.object->AsMap().Find("metadata");
        const auto* name = meta && meta->IsMap() ? meta->AsMap().Find("name") : nullptr;
        if (name && name->IsString()) names.push_back(std::string(name->AsString()));
      }
    }
    return core::Errorf("multiple experiments found, please specify an experiment name (one of %s)", Join(names));
  }
  if (!experiments.items[0].experiment) {
    // A current Experiment that does not fit its record says why.
    if (experiments.items[0].conversion_error) return experiments.items[0].conversion_error;
    return core::New("the experiment document is not an Experiment of " +
                     benchvale_controller::api::v1beta2::APIVersion());
  }
  gen.experiment = *experiments.items[0].experiment;
  auto patches = gen.GeneratePatches(cmd.Context());
  if (!patches) return patches.error();

  // Tested before the general case below, which would take "-" for the name of a directory.
  if (o.directory == "-") {
    for (const auto& p : patches->items) cmd.Print(p->patch + "\n");
    return {};
  }
  if (!o.directory.empty()) return WriteFiles(o, *patches);
  // Manifests named with --filename are what gets patched, even when they
  // hold nothing: an empty render must not turn into a patch of the cluster.
  if (!resources->empty() || !o.filenames.empty()) {
    pipes::CommandIO io = pipes::FromCommand(cmd, ctx_cli.environment);
    // The pipeline shares its filters, so the patches move into a shared object. They are gone
    // from the result afterwards, which is why this branch has to return and not fall through to
    // PatchCluster.
    auto apply = std::make_shared<TrialPatches>(std::move(*patches));
    apply->warnings = &cmd.ErrOrStderr();
    tessold::filters::Pipeline writing{
        .inputs = {std::make_shared<kyaml::NodesReader>(std::move(*resources))},
        .filters = {apply},
        .outputs = pipes::CommandWriters(io, false),
    };
    return writing.Execute();
  }
  // Reached only when no directory and no --filename was given and the inputs held nothing but
  // experiments.
  return PatchCluster(cmd, o, *patches);
}

}  // namespace

// The command keeps a reference to cli, which therefore has to outlive it.
std::unique_ptr<cli::Command> NewTrialPatchCommand(CLI& cli) {
  auto o = std::make_shared<Options>();
  auto cmd = std::make_unique<cli::Command>("trial-patch [EXP_NAME]");
  cmd->short_text = "Apply trial patches to a Kubernetes cluster";
  cmd->group_id = "product";
  cmd->hidden = true;
  // Run relies on this limit: it looks at the first argument alone.
  cmd->args = cli::MaximumNArgs(1);

  cli::FlagSet& flags = cmd->Flags();
  flags.StringVar(&o->directory, "directory", "d", "", "`dir`ectory to write patches to (instead of applying them)");
  (void)cmd->MarkFlagDirname("directory");
  flags.StringSliceVar(&o->filenames, "filename", "f", {}, "resource `name`s to include while constructing patches");
  (void)cmd->MarkFlagFilename("filename");
  flags.StringVar(&o->experiment_file, "experiment", "e", "", "experiment `filename` to load");
  (void)cmd->MarkFlagFilename("experiment");
  flags.Int64Var(&o->trial, "trial", "", 0, "the experiment trial `num`ber to generate patches from");
  flags.StringToStringVar(&o->trial_selector, "trial-selector", "", {}, "trial `name=value` labels to match");
  internal::shared::AddKubectlFlags(*cmd, &o->kubectl, &o->dry_run);

  // Capturing the shared pointer keeps the options alive after this function returns, both for Run
  // and for the flags that point into them.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) { return Run(c, cli, *o, args); };
  return cmd;
}

}  // namespace veltrane::command
