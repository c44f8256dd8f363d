// The patches of one completed experiment trial: TrialPatchGenerator asks
// the experiments service for the trial and renders the experiment's patch
// templates for its values; a TrialPatch names its target as a resource
// node (what kubectl patch reads on its input); TrialPatches applies the
// patches to local manifests in a pipeline.
//
//   TrialPatchGenerator gen{.experiments_api = api, .experiment = exp, .trial_number = 5};
//   auto patches = gen.GeneratePatches(ctx);
//   pipeline.filters = {std::make_shared<TrialPatches>(*patches)};
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/kyaml/kio.h"

namespace veltrane::command::internal::patch {

struct TrialPatch final : platform::kyaml::ResourceReader {
  // Only api_version, kind, name and namespace_ are set.
  platform::kyaml::ResourceMeta target;
  // "json", "merge" or "strategic".
  std::string patch_type;
  // The patch document (JSON).
  std::string patch;

  // One node naming the target: apiVersion, kind, metadata.name and, when
  // set, metadata.namespace.
  platform::core::Result<platform::kyaml::Nodes> Read() override;
};

// Applies each patch to the node with its target's identity, in place;
// several patches for one target are all applied, in order. A target that
// no node has gets one warning line on warnings (when set).
struct TrialPatches final : platform::kyaml::ResourceFilter {
  std::vector<std::shared_ptr<TrialPatch>> items;
  std::ostream* warnings = nullptr;

  platform::core::Result<platform::kyaml::Nodes> Filter(platform::kyaml::Nodes nodes) override;
};

struct TrialPatchGenerator {
  std::shared_ptr<const benchvale_sdk::api::experiments::v1alpha1::API> experiments_api;
  benchvale_controller::api::v1beta2::Experiment experiment;
  // Negative: no trial number was given, so the one completed trial that
  // matches the selector is wanted.
  int64_t trial_number = -1;
  std::map<std::string, std::string> trial_selector;

  // The completed trial's patches, in operation order.
  platform::core::Result<TrialPatches> GeneratePatches(const platform::core::Context& ctx) const;
};

// The cluster trial's value of a service assignment. Numbers are kept
// exact: a whole number in any notation ("2.0", "1e3") is taken, one with
// a fraction or beyond 32 bits is refused (the error says which) rather
// than truncated or clamped.
platform::core::Result<benchvale_controller::api::v1beta2::IntOrString> AssignmentValue(
    const benchvale_sdk::api::experiments::v1alpha1::Assignment& assignment);

}  // namespace veltrane::command::internal::patch
