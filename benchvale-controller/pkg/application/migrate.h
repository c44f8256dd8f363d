// Application documents of the product's former API group brought to the
// current form: the current apiVersion, "configuration" for "parameters",
// "veltranePerf" for each scenario's "tarnwick", and no "tarnWick" field.
// Every other document passes unchanged.
#pragma once

#include "platform/core/result.h"
#include "platform/kyaml/node_filters.h"

namespace benchvale_controller::application {

// "apps." followed by the legacy product domain.
std::string LegacyGroupName();

struct MigrateFilter {
  // Changes the document in place and gives it back.
  platform::core::Result<platform::kyaml::NodePtr> Filter(const platform::kyaml::NodePtr& node) const;
};

platform::core::Result<platform::kyaml::NodePtr> MigrateApplicationV1alpha1(const platform::kyaml::NodePtr& node);
platform::core::Result<platform::kyaml::NodePtr> MigrateLegacyApplicationV1alpha1(const platform::kyaml::NodePtr& node);

// Whether the document is of the group and version with the kind (resource
// metadata errors are returned).
platform::core::Result<bool> IsKind(const platform::kyaml::NodePtr& node, std::string_view group,
                                    std::string_view version, std::string_view kind);

}  // namespace benchvale_controller::application
