#include "pkg/command/internal/patch/trial.h"

#include <limits>
#include <unordered_map>

#include "benchvale-controller/pkg/experiment/patch.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"
#include "pkg/command/internal/patch/gitops_filter.h"
#include "platform/core/format.h"
#include "platform/core/quote.h"
#include "platform/json/writer.h"
#include "platform/kyaml/stream.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace v1alpha1 = benchvale_sdk::api::experiments::v1alpha1;
namespace v1beta2 = benchvale_controller::api::v1beta2;

core::Result<kyaml::Nodes> TrialPatch::Read() {
  platform::value::Value metadata = platform::value::Value::MakeMap({{"name", platform::value::Value(target.name)}});
  if (!target.namespace_.empty()) metadata.MutableMap().Set("namespace", platform::value::Value(target.namespace_));
  platform::value::Value doc =
      platform::value::Value::MakeMap({{"apiVersion", platform::value::Value(target.api_version)},
                                       {"kind", platform::value::Value(target.kind)},
                                       {"metadata", metadata}});
  auto text = platform::json::Marshal(doc);
  if (!text) return core::Fail(text.error());
  auto nodes = kyaml::ReadStream(*text, {.index_annotations = false});
  if (!nodes) return core::Fail(nodes.error());
  // Written in block style, as a resource built field by field would be.
  for (const auto& n : *nodes) kyaml::ResetStyle(*n);
  return nodes;
}

core::Result<kyaml::Nodes> TrialPatches::Filter(kyaml::Nodes nodes) {
  // Every patch of a target, in order: the cluster gets them one after
  // another, and a manifest must end up the same.
  std::unordered_map<kyaml::ResourceId, std::vector<const TrialPatch*>, kyaml::ResourceIdHash> index;
  for (const auto& p : items) {
    index[kyaml::ResourceId{p->target.api_version, p->target.kind, p->target.name, p->target.namespace_}].push_back(
        p.get());
  }
  std::unordered_map<kyaml::ResourceId, bool, kyaml::ResourceIdHash> matched;
  for (const kyaml::NodePtr& node : nodes) {
    auto meta = kyaml::GetMeta(*node);
    if (!meta) return core::Fail(meta.error());
    auto found = index.find(kyaml::IdOf(*meta));
    if (found == index.end()) continue;
    matched[found->first] = true;
    for (const TrialPatch* p : found->second) {
      // Merge patches get RFC 7386, as kubectl patch --type=merge gives the
      // same document on a cluster; strategic patches the strategic merge.
      std::string type = p->patch_type;
      if (type != "json" && type != "merge" && type != "strategic" && !type.empty()) {
        return core::Fail("unsupported patch format: " + type);
      }
      if (core::Status err = ApplyPatch(node, type.empty() ? "strategic" : type, p->patch)) return core::Fail(err);
    }
  }
  // A patch that found no manifest would otherwise vanish: the manifests
  // come back unchanged with success. One line per target, in patch order.
  if (warnings != nullptr) {
    for (const auto& p : items) {
      kyaml::ResourceId id{p->target.api_version, p->target.kind, p->target.name, p->target.namespace_};
      if (matched[id]) continue;
      matched[id] = true;
      std::string target = p->target.kind + " " + core::Quote(p->target.name);
      if (!p->target.namespace_.empty()) target += " in namespace " + core::Quote(p->target.namespace_);
      *warnings << "Warning: no manifest matched the patch target " << p->target.api_version << " " << target << "\n"
                << std::flush;
    }
  }
  return nodes;
}

core::Result<v1beta2::IntOrString> AssignmentValue(const v1alpha1::Assignment& a) {
  if (a.value.is_string) return v1beta2::IntOrString::FromString(a.value.str_val);
  // Whole numbers in any JSON notation ("2.0", "1e3") are taken exactly;
  // a fraction or a number past 32 bits is refused, never rounded.
  const benchvale_sdk::api::WholeNumber n = benchvale_sdk::api::ReadWholeNumber(
      a.value.num_val, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  switch (n.kind) {
    case benchvale_sdk::api::WholeNumber::kWhole: return v1beta2::IntOrString::FromInt(static_cast<int32_t>(n.value));
    case benchvale_sdk::api::WholeNumber::kFraction:
      return core::Fail(
          core::Sprintf("trial assignment %q: %s is not a whole number", a.parameter_name, a.value.num_val));
    case benchvale_sdk::api::WholeNumber::kOutOfRange:
      return core::Fail(core::Sprintf("trial assignment %q: %s is outside the 32-bit integer range", a.parameter_name,
                                      a.value.num_val));
    case benchvale_sdk::api::WholeNumber::kNotNumber: break;
  }
  return core::Fail(core::Sprintf("trial assignment %q: %q is not a number", a.parameter_name, a.value.num_val));
}

core::Result<TrialPatches> TrialPatchGenerator::GeneratePatches(const core::Context& ctx) const {
  std::string name = experiment.metadata.name + "/";
  if (trial_number >= 0) name += std::to_string(trial_number);

  v1alpha1::TrialListQuery query;
  query.SetStatus({"completed"});
  if (trial_number < 0) query.SetLabelSelector(trial_selector);

  // The trial's values are read once the walk has made sure it is the
  // only match.
  std::optional<v1alpha1::TrialItem> found;
  v1alpha1::Lister lister{experiments_api, 0};
  core::Status walk = lister.ForEachNamedTrial(ctx, {name}, query, false, [&found](v1alpha1::TrialItem& item) {
    if (found)
      return core::New("found multiple trials, please ensure only a single trial matches the request criteria");
    found = item;
    return core::Status();
  });
  if (walk) return core::Fail(walk);
  if (!found) return core::Fail("unable to find a matching trial");

  std::optional<v1beta2::Trial> trial(std::in_place);
  // The trial lives where the experiment's trials do: the namespace its
  // template names, else the experiment's own. Patch targets without a
  // namespace of their own take it, as they do on the cluster.
  trial->metadata.namespace_ = experiment.spec.trial_template.metadata.namespace_.empty()
                                   ? experiment.metadata.namespace_
                                   : experiment.spec.trial_template.metadata.namespace_;
  for (const v1alpha1::Assignment& a : found->assignments) {
    auto v = AssignmentValue(a);
    if (!v) return core::Fail(v.error());
    trial->spec.assignments.push_back({a.parameter_name, std::move(*v)});
  }

  if (core::Status err = benchvale_controller::experiment::InitPatchStatus(experiment, *trial)) return core::Fail(err);

  TrialPatches out;
  for (const v1beta2::PatchOperation& op : trial->status.patch_operations) {
    auto p = std::make_shared<TrialPatch>();
    p->target.api_version = op.target_ref.api_version;
    p->target.kind = op.target_ref.kind;
    p->target.name = op.target_ref.name;
    p->target.namespace_ = op.target_ref.namespace_;
    p->patch = op.data.data;
    if (op.patch_type == "application/json-patch+json") {
      p->patch_type = "json";
    } else if (op.patch_type == "application/merge-patch+json") {
      p->patch_type = "merge";
    } else if (op.patch_type == "application/strategic-merge-patch+json") {
      p->patch_type = "strategic";
    } else {
      return core::Fail("unsupported patch type: " + op.patch_type);
    }
    out.items.push_back(std::move(p));
  }
  return out;
}

}  // namespace veltrane::command::internal::patch
