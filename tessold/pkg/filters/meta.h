// Selection of resources by anchored patterns over group, version, kind,
// namespace and name, and by label and annotation selectors. Records of
// other parts embed these keys inline.
#pragma once

#include <memory>
#include <string>

#include "platform/kyaml/kio.h"

namespace tessold::filters {

struct ResourceMetaFilter {
  std::string group;
  std::string version;
  std::string kind;
  std::string namespace_;
  std::string name;
  std::string label_selector;
  std::string annotation_selector;
  // Keep the resources that fail every given test instead.
  bool invert_match = false;

  // Patterns are regular expressions (RE2) that must match the whole value;
  // an empty pattern or selector is no test. With no test at all the
  // input list is returned unchanged.
  platform::core::Result<platform::kyaml::Nodes> Filter(platform::kyaml::Nodes nodes) const;
};

// Filters are plain values; a pipeline takes them through kyaml::AsFilter.

// Keeps the workloads that own the pods of the list (following controller
// owner references), or, when the list holds no pod, the resources with a
// container list that nothing controls; plus what NonWorkloadFilter keeps.
struct WorkloadFilter {
  bool enabled = false;
  std::shared_ptr<ResourceMetaFilter> non_workload_filter;

  platform::core::Result<platform::kyaml::Nodes> Filter(platform::kyaml::Nodes nodes) const;
};

// The field paths of a workload's container list, in the order they are tried.
inline constexpr std::string_view kContainerPaths[] = {"spec/template/spec/containers",
                                                       "spec/jobTemplate/spec/template/spec/containers",
                                                       "spec/containers", "template/spec/containers"};

}  // namespace tessold::filters
