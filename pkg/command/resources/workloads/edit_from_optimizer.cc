// `edit workloads from-optimizer FILE` (hidden, deprecated): the settings
// of one WorkloadOptimizer resource replace those of every matched
// workload.
#include <memory>

#include "pkg/command/resources/workloads/bulk_edit.h"
#include "pkg/command/resources/workloads/edit.h"
#include "platform/cli/args.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"
#include "tessold/pkg/pipes/values.h"
#include "veltrane-agent/pkg/api/v1/resource_patch.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Result;
using platform::value::Value;

namespace {

// Turns one WorkloadOptimizer manifest into a strategic merge patch for the matched workloads. The
// pipeline reads the file and keeps documents of that kind, the decoder fills a typed resource,
// and the resource is converted to a patch, written as JSON and parsed back into an editable
// value. The identity members are then dropped and a replace directive is added. The command's
// callback hands the result to WithBulkUpdateRun as the patch.
Result<Value> FromOptimizer(Command& cmd, const std::string& file) {
  tessold::pipes::CommandIO io = tessold::pipes::FromCommand(cmd);
  tessold::filters::Pipeline pipeline{
      .inputs = tessold::pipes::CommandReaders(io, {file}),
      .filters = {platform::kyaml::AsFilter(tessold::filters::ResourceMetaFilter{.kind = "WorkloadOptimizer"})}};
  auto nodes = pipeline.Read();
  if (!nodes) return platform::core::Fail(nodes.error());
  veltrane_agent::api::v1::WorkloadOptimizer optimizer;
  // Exactly one document is expected: a file with no WorkloadOptimizer, or with two, fails here
  // with a count mismatch before a request is made.
  if (auto err = tessold::pipes::DecodeJSON(optimizer)->Write(*nodes)) return platform::core::Fail(err);

  // The trip through JSON text turns the typed patch into a generic map, whose members can be set
  // and erased below.
  auto json = platform::json::Marshal(veltrane_agent::api::v1::ResourcePatch(optimizer));
  if (!json) return platform::core::Fail(json.error());
  auto patch = platform::json::Parse(*json, {.numbers = platform::json::NumberMode::kKubernetes});
  if (!patch) return patch;
  if (!patch->IsMap()) return platform::core::Fail("workload settings are no JSON object");
  // The resource's settings replace the workload's instead of merging into
  // them; the identity and status stay the service's.
  auto& members = patch->MutableMap();
  members.Set("$patch", Value("replace"));
  // One body goes to all matched workloads, so a name or namespace left in it would be the
  // resource's own and not the target's.
  for (std::string_view key : {"cluster", "namespace", "resource", "name", "status"}) members.Erase(key);
  return patch;
}

}  // namespace

std::unique_ptr<Command> NewEditFromOptimizerCommand(CLI& cli) {
  auto cmd = std::make_unique<Command>("from-optimizer FILE");
  cmd->short_text = "Edit a workload using a custom resource";
  cmd->hidden = true;
  cmd->deprecated = "this functionality will be removed without replacement.";
  cmd->args = platform::cli::ExactArgs(1);
  cmd->annotations["Scope"] = "manage:workloads";
  cmd->annotations["template.veltrane_edit_workloads_from-optimizer_patch"] = "{{ toJson . }}";

  WithBulkUpdateRun(*cmd, cli, [](Command& c, const std::vector<std::string>& args) -> Result<BulkPatch> {
    auto patch = FromOptimizer(c, args.at(0));
    if (!patch) return platform::core::Fail(patch.error());
    return BulkPatch{.type = "strategic", .data = std::move(*patch)};
  });
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
