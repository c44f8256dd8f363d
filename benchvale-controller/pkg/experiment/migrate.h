// Experiment documents brought up to the current API version step by step
// (v1alpha1 to v1beta1 to v1beta2), and current ones normalised. The work
// is done on the YAML nodes only, so comments and fields that the records
// do not know survive it.
#pragma once

#include <string>

#include "platform/core/result.h"
#include "platform/kyaml/node_filters.h"

namespace benchvale_controller::experiment {

// The legacy API group: the legacy product domain itself.
std::string LegacyGroupName();

struct MigrateFilter {
  // Changes the document in place and gives it back.
  platform::core::Result<platform::kyaml::NodePtr> Filter(const platform::kyaml::NodePtr& node) const;
};

platform::core::Result<platform::kyaml::NodePtr> MayNeedConversionFromV1alpha1(const platform::kyaml::NodePtr& node);
platform::core::Result<platform::kyaml::NodePtr> MigrateExperimentV1alpha1(const platform::kyaml::NodePtr& node);
platform::core::Result<platform::kyaml::NodePtr> MigrateExperimentV1beta1(const platform::kyaml::NodePtr& node);
platform::core::Result<platform::kyaml::NodePtr> MigrateExperimentV1beta2(const platform::kyaml::NodePtr& node);

}  // namespace benchvale_controller::experiment
