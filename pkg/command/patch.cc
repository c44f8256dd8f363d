#include "pkg/command/patch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "pkg/command/internal/patch/filename.h"
#include "pkg/command/internal/patch/gitops_filter.h"
#include "pkg/command/internal/patch/handler.h"
#include "pkg/command/internal/patch/helm_values.h"
#include "pkg/command/internal/patch/patch_files.h"
#include "pkg/command/internal/patch/resource_argument.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/matches_all.h"
#include "pkg/command/resources/workloads/selection.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/url/path.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"
#include "tessold/pkg/pipes/kubectl.h"
#include "tessold/pkg/resource/resource.h"
#include "tessold/pkg/tracing/exec.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace patch = internal::patch;
namespace pipes = tessold::pipes;
namespace shared = internal::shared;

namespace {

constexpr std::string_view kFailedToApply = "Failed to apply using 'kubectl patch'.";

struct Options {
  std::string directory;
  std::string filename_pattern = "{Kind}_{Name}.json";
  api::RecommendationSinceIteration it;
  std::string recommendation;
  bool in_place = false;
  bool skip_apply = false;
  std::string dry_run;
  pipes::Kubectl kubectl;
  std::map<std::string, std::string> cluster_context;
  std::map<std::string, std::string> cluster_kubeconfig;
  std::string output;
  bool node_instance_category_patch_preview = false;
  std::vector<std::string> filenames;
};

std::vector<model::RecommendationPatchData> PatchesOf(const model::RecommendationPatchList& list) {
  return list.patches.value_or(std::vector<model::RecommendationPatchData>{});
}

// Whether a name pattern names one chart values file: no actions, and a
// YAML extension in any letter case.
bool IsValuesFile(std::string_view pattern) {
  if (pattern.find_first_of("{}") != std::string_view::npos) return false;
  size_t sep = pattern.find_last_of("/\\");
  size_t dot = pattern.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return false;
  std::string ext = core::ToLowerAscii(pattern.substr(dot));
  return ext == ".yaml" || ext == ".yml";
}

// A workload as cluster/namespace/resource/name; a cluster-scoped one has
// no namespace part.
std::string WorkloadPath(const api::WorkloadName& w) {
  if (w.workload_namespace.empty()) return w.cluster_name + "/" + w.workload_resource + "/" + w.workload_name;
  return w.cluster_name + "/" + w.workload_namespace + "/" + w.workload_resource + "/" + w.workload_name;
}

// A patch's target, and the recommendation it comes from.
std::string TargetName(const api::RecommendationName& name, const model::RecommendationPatchData& p) {
  return p.patch_target.kind + "/" + p.patch_target.name + " of " + WorkloadPath(name) + "/" + name.recommendation_name;
}

// The run-wide state of the cluster target: which kubectl settings each
// cluster uses, and the clusters refused.
class ClusterTarget {
 public:
  ClusterTarget(const Options& o, cli::Command& cmd, const api::Veltrane& client)
      : o_(o), cmd_(cmd), client_(client), contexts_(o.cluster_context), kubeconfigs_(o.cluster_kubeconfig) {}

  core::Status Handle(const api::RecommendationName& name, const model::RecommendationPatchList& list) {
    const std::string& cluster = list.workload.cluster_name;
    std::optional<pipes::Kubectl> settings = SettingsFor(cluster);
    // A refused cluster applied nothing: nothing runs and nothing is posted.
    if (!settings) return {};
    settings->namespace_ = list.workload.namespace_;
    model::StatusChange change{.reason = "ApplierSuccess"};
    // What failed, one line per patch, naming the target and the workload:
    // the service knows the recommendation, the user does not.
    std::vector<std::string> failed_targets;
    std::ostream& out = cmd_.OutOrStdout();
    std::ostream& err = cmd_.ErrOrStderr();
    for (const model::RecommendationPatchData& p : PatchesOf(list)) {
      core::Status failed = Run(*settings, p, out, err);
      if (failed) {
        change.details.push_back({.message = failed.Message()});
        change.reason = "ApplierFailure";
        change.message = std::string(kFailedToApply);
        failed_targets.push_back(TargetName(name, p) + ": " + failed.Message());
      }
    }
    bool dry = pipes::DryRun(o_.dry_run).IsDryRun();
    if (!o_.skip_apply && !dry) {
      if (core::Status err = client_.PostRecommendationMessages(cmd_.Context(), name, model::Messages{{change}})) {
        return err;
      }
      // Recorded at the service; the run still ends in failure once the
      // other recommendations had their turn.
      failures_.insert(failures_.end(), failed_targets.begin(), failed_targets.end());
      return {};
    }
    if (!failed_targets.empty()) return Joined(failed_targets);
    return {};
  }

  // The failures recorded at the service, joined; none when all succeeded.
  core::Status Result() const {
    if (failures_.empty()) return {};
    return Joined(failures_);
  }

 private:
  static core::Status Joined(const std::vector<std::string>& failed_targets) {
    return core::New(fmt::format("{}\n{}", kFailedToApply, fmt::join(failed_targets, "\n")));
  }

  std::optional<pipes::Kubectl> SettingsFor(const std::string& cluster) {
    pipes::Kubectl k = o_.kubectl;
    if (auto c = contexts_.find(cluster); c != contexts_.end()) {
      k.context = c->second;
      if (auto f = kubeconfigs_.find(cluster); f != kubeconfigs_.end()) k.kube_config = f->second;
      return k;
    }
    if (auto f = kubeconfigs_.find(cluster); f != kubeconfigs_.end()) {
      k.kube_config = f->second;
      return k;
    }
    if (!claimed_) {
      contexts_[cluster] = o_.kubectl.context;
      kubeconfigs_[cluster] = o_.kubectl.kube_config;
      claimed_ = true;
      return k;
    }
    if (!refused_.contains(cluster)) {
      std::ostream& err = cmd_.ErrOrStderr();
      err << core::Sprintf("Unable to patch cluster %q. Use '--cluster' to filter recommendations.\n", cluster);
      if (refused_.empty()) {
        err << core::Sprintf(
            " Alternately, you can specify per-cluster configuration using '--cluster-context %[1]s=CONTEXT' and/or "
            "'--cluster-kubeconfig %[1]s=FILE'\n",
            cluster);
      }
      err << std::flush;
      refused_.insert(cluster);
    }
    return std::nullopt;
  }

  core::Status Run(const pipes::Kubectl& k, const model::RecommendationPatchData& p, std::ostream& out,
                   std::ostream& err) {
    auto resource =
        patch::CheckedResourceKindName(p.patch_target.api_version, p.patch_target.kind, p.patch_target.name);
    if (!resource) return resource.error();
    if (o_.output == "yaml") out << "---\n" << std::flush;
    pipes::Process process = k.Command(cmd_.Context(), {"patch"});
    pipes::Resource(*resource).PatchCmd(process);
    pipes::DryRun(o_.dry_run).PatchCmd(process);
    pipes::Output(o_.output).PatchCmd(process);
    pipes::FieldManager("veltrane").PatchCmd(process);
    pipes::PatchType(p.patch_type).PatchCmd(process);
    pipes::Patch(patch::PatchText(p)).PatchCmd(process);
    if (process.refused) return process.refused;
    process.command.output = platform::proc::Sink::StreamTo([&out](std::string_view s) { out << s << std::flush; });
    process.command.error_output =
        platform::proc::Sink::StreamTo([&err](std::string_view s) { err << s << std::flush; });
    platform::proc::RunResult r = tessold::tracing::Exec(process.context, process.command);
    return r.err;
  }

  const Options& o_;
  cli::Command& cmd_;
  const api::Veltrane& client_;
  std::map<std::string, std::string> contexts_;
  std::map<std::string, std::string> kubeconfigs_;
  bool claimed_ = false;
  std::set<std::string> refused_;
  std::vector<std::string> failures_;
};

// The in-place writer rewrites only files known to be local: those the
// expansion read from a file or directory named by an argument.
std::shared_ptr<platform::kyaml::ResourceFilter> LocalFiles(const pipes::CommandIO& io,
                                                            const std::vector<std::string>& args,
                                                            const std::string& cwd) {
  namespace path = platform::url::path;
  std::vector<std::string> roots;
  for (const std::string& arg : args) {
    if (arg.empty() || arg == "-") continue;
    std::string p = arg.starts_with('/') ? path::Clean(arg) : path::Join({cwd, arg});
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) roots.push_back(p);
  }
  return std::make_shared<platform::kyaml::FilterFunc>(
      [io, roots](platform::kyaml::Nodes nodes) -> core::Result<platform::kyaml::Nodes> {
        for (const auto& node : nodes) {
          std::string p(platform::kyaml::GetAnnotation(*node, platform::kyaml::kPathAnnotation));
          if (p.empty()) p = platform::kyaml::GetAnnotation(*node, platform::kyaml::kLegacyPathAnnotation);
          if (p.empty()) continue;
          bool under = false;
          for (const std::string& r : roots) under = under || p == r || p.starts_with(r == "/" ? r : r + "/");
          std::error_code ec;
          if (under && std::filesystem::is_regular_file(p, ec)) io.local_files->insert(p);
        }
        return nodes;
      });
}

core::Status Run(cli::Command& cmd, CLI& cli, Options& o, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  args.insert(args.end(), o.filenames.begin(), o.filenames.end());
  // A dry run changes nothing: the manifests it would rewrite are printed
  // on standard output instead.
  const bool in_place = o.in_place && !pipes::DryRun(o.dry_run).IsDryRun();
  // Standard input has no file to rewrite: its documents would otherwise
  // land in files named after them in the working directory.
  if (in_place && std::find(args.begin(), args.end(), "-") != args.end()) {
    return core::New("cannot rewrite standard input in place");
  }
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  if (shared::MatchesAll(o.it)) return core::New("refusing to patch all recommendations");
  // A pattern that cannot name a file fails now, not after the scan, and
  // not only once some patch matches.
  if (!o.directory.empty() && o.directory != "-" && !IsValuesFile(o.filename_pattern)) {
    if (core::Status err = patch::CheckPatchFilenamePattern(o.directory, o.filename_pattern)) return err;
  }
  api::RecommendationSinceIteration it = o.it;
  if (it.state.empty()) {
    it.state = {"Ready"};
    if (!o.recommendation.empty()) it.state.insert(it.state.end(), {"Generated", "Applied", "Inactive"});
  }

  pipes::CommandIO io = pipes::FromCommand(cmd, cli.environment);
  tessold::filters::Pipeline pipeline{.outputs = pipes::CommandWriters(io, in_place)};
  std::unique_ptr<ClusterTarget> cluster;
  patch::PatchFiles files;
  patch::PatchListHandler handle;
  if (!o.directory.empty() && IsValuesFile(o.filename_pattern)) {
    handle = patch::HackHelmValues(pipeline, o.directory, o.filename_pattern);
  } else if (o.directory == "-") {
    handle = [&cmd](const api::RecommendationName&, const model::RecommendationPatchList& list) -> core::Status {
      for (const auto& p : PatchesOf(list)) cmd.Print(patch::PatchText(p) + "\n");
      return {};
    };
  } else if (!o.directory.empty()) {
    handle = [&](const api::RecommendationName& name, const model::RecommendationPatchList& list) -> core::Status {
      for (const auto& p : PatchesOf(list)) {
        auto path = patch::EvalPatchFilename(o.directory, o.filename_pattern, list, p);
        if (!path) return path.error();
        if (core::Status err = files.Write(*path, TargetName(name, p), patch::PatchText(p))) return err;
      }
      return {};
    };
  } else if (!args.empty()) {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return core::New("unable to read the working directory: " + ec.message());
    tessold::gather::EntryFilter expand{.depth = 100,
                                        .keep_comments = true,
                                        .working_directory = cwd.string(),
                                        .recursive_directories = true,
                                        .do_not_expand = {"Helm", "Kustomize"},
                                        .kubeconfig = o.kubectl.kube_config,
                                        .environment = cli.environment};
    auto gitops = std::make_shared<patch::GitOpsFilter>(std::move(expand), &cmd.ErrOrStderr());
    pipeline.inputs.push_back(std::make_shared<tessold::resource::Resource>(tessold::resource::NewResource(args)));
    pipeline.filters.push_back(gitops);
    if (in_place) pipeline.filters.push_back(LocalFiles(io, args, cwd.string()));
    handle = [gitops](const api::RecommendationName&, const model::RecommendationPatchList& list) -> core::Status {
      gitops->patches.push_back(list);
      return {};
    };
  } else {
    cluster = std::make_unique<ClusterTarget>(o, cmd, *client);
    handle = [&cluster](const api::RecommendationName& name, const model::RecommendationPatchList& list) {
      return cluster->Handle(name, list);
    };
  }

  api::RecommendationPatchesQuery query;
  if (o.node_instance_category_patch_preview) query.option = {"NodeInstanceCategoryPatchPreview"};
  const api::Veltrane& c = *client;
  const core::Context& ctx = cmd.Context();
  std::mutex mu;
  it.accept = [&](const model::RecommendationItem& item, int32_t) -> core::Status {
    auto name = api::RecommendationItemToName(item);
    if (!name) return name.error();
    if (!o.recommendation.empty() && o.recommendation != name->recommendation_name) return {};
    auto patches = c.GetRecommendationPatches(ctx, *name, query);
    if (!patches) return patches.error();
    std::lock_guard lock(mu);
    return handle(*name, (*patches)->RecommendationPatchList());
  };
  if (core::Status err = client->ScanRecommendationsSince(ctx, it)) return err;
  if (cluster) return cluster->Result();
  return pipeline.Execute();
}

constexpr std::string_view kExample =
    "\t# Download and apply recommendation patches for a single workload. Patches\n"
    "\t# will be applied directly to resources on a cluster\n"
    "\t{{ .CommandPath }} --cluster=CLUSTER --namespace=NS \\\n"
    "\t\t--resource=RSRC --name=NAME --recommendation=RECOMMENDATION_ID\n"
    "\n"
    "\t# Download and apply recommendation patches for a single workload. Patches\n"
    "\t# will be applied to a local yaml manifest, the result printed to stdout\n"
    "\t{{ .CommandPath }} --cluster=CLUSTER --namespace=NS \\\n"
    "\t\t--resource=RSRC --name=NAME --recommendation=RECOMMENDATION_ID \\\n"
    "\t\t/path/to/manifest.yaml\n"
    "\n"
    "\t# Download and apply recommendation patches for a single workload. Patches\n"
    "\t# will be applied to a local yaml manifest, the result saved in-place\n"
    "\t{{ .CommandPath }} --cluster=CLUSTER --namespace=NS \\\n"
    "\t\t--resource=RSRC --name=NAME --recommendation=RECOMMENDATION_ID \\\n"
    "\t\t--in-place /path/to/manifest.yaml";

void Exclusive(cli::Command& cmd, std::string_view a, std::string_view b) {
  (void)cmd.MarkFlagsMutuallyExclusive({std::string(a), std::string(b)});
}

}  // namespace

std::unique_ptr<cli::Command> NewPatchCommand(CLI& cli) {
  auto o = std::make_shared<Options>();
  auto cmd = std::make_unique<cli::Command>("patch [FILE...]");
  cmd->short_text = "Deploy patches to a cluster or source";
  cmd->long_text =
      "Patch Kubernetes manifests using Veltrane recommendations.\n\n"
      "Downloads the selected recommendation as patches and applies them, either to a\n"
      "Kubernetes cluster or to local manifest files.\n\n"
      "Using this command is roughly equivalent to first downloading Veltrane\n"
      "patches, then using the patches with `kubectl patch` or `kustomize build`.\n\n"
      "Manifests named by an http or https URL are fetched with a limit of 30 seconds\n"
      "to connect and 5 minutes in all.";
  cmd->example = std::string(kExample);
  cmd->args = cli::ArbitraryArgs();
  cmd->group_id = "product";
  cmd->annotations["Scope"] = "manage:workloads view:workloads";
  cli::FlagSet& f = cmd->Flags();
  f.sort_flags = false;
  f.StringVar(&o->directory, "directory", "d", "", "`dir`ectory to write patches to (instead of applying them)");
  (void)cmd->MarkFlagDirname("directory");
  f.StringVar(&o->filename_pattern, "filename-pattern", "", o->filename_pattern,
              "filename `pattern` to write patches to");
  shared::ResourceFlagOptions options = resources::workloads::SelectionCompletions(cli);
  options.valid_states = {"Generated", "Ready", "Applied", "Inactive"};
  shared::AddResourceFlags(*cmd, o->it, &options);
  (void)f.MarkHidden("chunk-size");
  f.StringVar(&o->recommendation, "recommendation", "", "", "workload recommendation `name` to filter on");
  f.BoolVar(&o->in_place, "in-place", "", false, "patch file system resource in-place WITHOUT backups");
  f.BoolVar(&o->skip_apply, "skip-apply", "", false,
            "skip posting the status message to the service after patching cluster resources");
  shared::AddKubectlFlags(*cmd, &o->kubectl, &o->dry_run);
  f.StringToStringVar(&o->cluster_context, "cluster-context", "", {},
                      "a `cluster=context` mapping of cluster name to kubeconfig context name to use");
  f.StringToStringVar(&o->cluster_kubeconfig, "cluster-kubeconfig", "", {},
                      "a `cluster=kubeconfig` mapping of cluster name to kubeconfig file to use");
  f.StringVar(&o->output, "output", "o", "", "output `format`; one of: json|yaml");
  f.BoolVar(&o->node_instance_category_patch_preview, "node-instance-category-patch-preview", "", false,
            "clear the default patch path for node instance category patches");
  (void)f.MarkHidden("node-instance-category-patch-preview");
  f.StringSliceVar(&o->filenames, "filename", "f", {}, "resource `name`s to include while constructing patches");
  (void)cmd->MarkFlagFilename("filename", {"json", "yaml", "yml"});
  (void)f.MarkDeprecated("filename", "use the command arguments instead");
  for (const char* other : {"in-place", "output", "dry-run", "skip-apply"}) Exclusive(*cmd, "directory", other);
  for (const char* other : {"directory", "output", "dry-run", "skip-apply"}) Exclusive(*cmd, "filename", other);
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) { return Run(c, cli, *o, args); };
  return cmd;
}

}  // namespace veltrane::command
