// `edit workloads node-affinities MANIFESTS` (hidden): the node affinity of
// the workload manifests given becomes the node affinity source of every
// matched workload.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "pkg/command/resources/workloads/bulk_edit.h"
#include "pkg/command/resources/workloads/edit.h"
#include "platform/json/reader.h"
#include "platform/kyaml/rnode.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/gather/filter.h"
#include "tessold/pkg/resource/resource.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Result;
using platform::core::Status;
using platform::value::Value;
namespace kyaml = platform::kyaml;

namespace {

// Keeps the node affinity of the last document that has one, in a pod
// template or in the document's own spec.
class NodeAffinityFilter {
 public:
  // Filter is const and the object is handed to the pipeline as a temporary, so the result leaves
  // through this pointer. The optional it points to must outlive the pipeline run.
  explicit NodeAffinityFilter(std::optional<veltrane_sdk::model::SchedulingValues>* out) : out_(out) {}

  // Overwrites the result at each hit, so of two Deployments with zones a and b the second one's
  // affinity is kept. If no document has an affinity the optional stays empty, which is no error.
  // The nodes are passed on unchanged.
  Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) const {
    static const std::vector<std::string> in_template = {"spec", "template", "spec", "affinity", "nodeAffinity"};
    static const std::vector<std::string> in_spec = {"spec", "affinity", "nodeAffinity"};
    for (const kyaml::NodePtr& node : nodes) {
      // The pod template is tried first, as in a Deployment; a bare Pod has no template and is
      // found by the second path.
      const kyaml::Node* affinity = kyaml::Lookup(*node, in_template);
      if (affinity == nullptr) affinity = kyaml::Lookup(*node, in_spec);
      if (affinity == nullptr) continue;
      // The model holds a generic JSON value, so the YAML node is converted by way of its JSON
      // text. The content is not checked as an affinity here.
      auto json = kyaml::ToJSON(*affinity);
      if (!json) return platform::core::Fail(json.error());
      auto value = platform::json::Parse(*json);
      if (!value) return platform::core::Fail(value.error());
      *out_ = veltrane_sdk::model::SchedulingValues{.node_affinity = {std::move(*value)}};
    }
    return nodes;
  }

 private:
  std::optional<veltrane_sdk::model::SchedulingValues>* out_;
};

Result<std::optional<veltrane_sdk::model::SchedulingValues>> NodeAffinity(const std::vector<std::string>& args,
                                                                          const platform::core::Environment& env) {
  // A path that does not fit into the 4096 bytes with its terminator makes getcwd fail, which is
  // reported as an error.
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    return platform::core::Fail(
        platform::core::New("cannot determine the current directory: " + std::string(std::strerror(errno))));
  }
  // Cuts the buffer at the terminator; otherwise the padding zeros would remain part of the path.
  cwd.resize(std::strlen(cwd.c_str()));

  std::optional<veltrane_sdk::model::SchedulingValues> scheduling;
  auto source = std::make_shared<tessold::resource::Resource>(tessold::resource::NewResource(args));
  // The order of the filters matters: the gather filter works on the resource made from the
  // arguments, and the affinity filter searches the documents that come out of it.
  tessold::filters::Pipeline pipeline{.inputs = {source},
                                      .filters = {kyaml::AsFilter(tessold::gather::EntryFilter{
                                                      .depth = 100, .working_directory = cwd, .environment = env}),
                                                  kyaml::AsFilter(NodeAffinityFilter(&scheduling))}};
  // The nodes themselves are not needed. Reading drives the filters, and the last of them fills
  // scheduling.
  if (auto nodes = pipeline.Read(); !nodes) return platform::core::Fail(nodes.error());
  return scheduling;
}

}  // namespace

std::unique_ptr<Command> NewEditNodeAffinitiesCommand(CLI& cli) {
  // Shared with the callback because the flag set keeps a raw pointer to the string and the
  // callback reads it after this function has returned.
  auto pod_name = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>("node-affinities MANIFESTS");
  cmd->short_text = "Edit the node affinity source of one or more workloads";
  cmd->hidden = true;
  cmd->annotations["Scope"] = "manage:workloads";
  // The pod name goes in as a JSON string, never as pasted text.
  cmd->annotations["template.veltrane_edit_workloads_node-affinities_patch"] =
      R"({"pods":[{{ "{" }}{{ with .PodName }}"name":{{ toJson . }},{{ end }})"
      R"("values":{"scheduling":{{ toJson .Scheduling }}}}]})";
  cmd->Flags().StringVar(pod_name.get(), "pod-name", "", "", "pod `name` to update");

  // The CLI is captured by reference and must therefore outlive the command.
  WithBulkUpdateRun(*cmd, cli, [pod_name, &cli](Command&, const std::vector<std::string>& args) -> Result<BulkPatch> {
    auto scheduling = NodeAffinity(args, cli.environment);
    if (!scheduling) return platform::core::Fail(scheduling.error());
    // Without an affinity in the manifests the patch carries a null, which clears the pod's
    // scheduling values instead of leaving them alone.
    Value data = Value::MakeMap({{"PodName", Value(*pod_name)},
                                 {"Scheduling", *scheduling ? platform::value::Own(**scheduling) : Value::Null()}});
    return BulkPatch{.type = "strategic", .data = std::move(data)};
  });
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
