// The pod entry that `edit workloads container-resources` sends to every
// matched workload: which resources of which containers the service
// optimises and how, the bounds of its recommendations, the limit-to-request
// ratio and where recommended values are patched in.
//
//   ContainerResourcesPatchOptions opts;   // filled by the command's flags
//   opts.requests_only = {"app"};
//   auto patch = opts.NewPatch();          // the first bad flag value fails
//   if (!patch) return patch.error();
//   auto body = patch->ToValue();          // "-1" members are now null
//
// A setting given as "-" is written as the quantity -1, which the JSON form
// turns into null: in a strategic-merge patch, null removes the setting.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane::command::resources::workloads {

// The optimisation policies, in the order help lists them.
const std::vector<std::string>& ContainerResourcesPolicies();
// The optimisation goals, in the order help lists them.
const std::vector<std::string>& ContainerResourcesGoals();

class ContainerResourcesPatch {
 public:
  // Each update addresses the entry of a container ("-" is the entry with
  // no container name) and one resource ("cpu", "memory"), and fails on a
  // flag text it cannot take, naming the setting and quoting the text.
  platform::core::Status OptimizationPolicy(std::string_view container, std::string_view resource,
                                            std::string_view policy);
  platform::core::Status OptimizationGoal(std::string_view container, std::string_view resource, std::string_view goal);
  platform::core::Status RequestsMin(std::string_view container, std::string_view resource, std::string_view text);
  platform::core::Status RequestsMax(std::string_view container, std::string_view resource, std::string_view text);
  platform::core::Status LimitsMin(std::string_view container, std::string_view resource, std::string_view text);
  platform::core::Status LimitsMax(std::string_view container, std::string_view resource, std::string_view text);
  platform::core::Status LimitRequestRatio(std::string_view container, std::string_view resource,
                                           std::string_view text);
  // Patch paths and formats are taken as given ("-" stays "-").
  void RequestsPatchPath(std::string_view container, std::string_view resource, std::string_view text);
  void RequestsPatchFormat(std::string_view container, std::string_view resource, std::string_view text);
  void LimitsPatchPath(std::string_view container, std::string_view resource, std::string_view text);
  void LimitsPatchFormat(std::string_view container, std::string_view resource, std::string_view text);

  // The pod entry as plain data in the service's Pod layout, with every
  // member whose value is the text "-1" replaced by null.
  platform::core::Result<platform::value::Value> ToValue() const;
  // ToValue as compact JSON, object members in key order.
  platform::core::Result<std::string> MarshalJSON() const;

  veltrane_sdk::model::Pod pod;

 private:
  void ResourceRequests(std::string_view container, std::string_view resource,
                        const std::function<void(veltrane_sdk::model::ResourceRequests&)>& change);
  void ResourceLimits(std::string_view container, std::string_view resource,
                      const std::function<void(veltrane_sdk::model::ResourceLimits&)>& change);
};

// "-" for the removal marker, else a resource quantity that is not
// negative.
platform::core::Result<veltrane_sdk::model::Quantity> ParseQuantity(std::string_view text);

// The flag values of the command; every map goes from container name to
// the flag's text.
struct ContainerResourcesPatchOptions {
  using ByContainer = std::map<std::string, std::string>;

  std::string pod_name;
  std::vector<std::string> requests_only;
  std::vector<std::string> requests_raise_limits_if_needed;
  std::vector<std::string> requests_and_limits;
  std::vector<std::string> do_not_optimize;

  // One resource's settings.
  struct Resource {
    ByContainer optimization_goal;
    ByContainer optimization_policy;
    ByContainer requests_min;
    ByContainer requests_max;
    ByContainer requests_patch_path;
    ByContainer requests_patch_format;
    ByContainer limits_min;
    ByContainer limits_max;
    ByContainer limits_patch_path;
    ByContainer limits_patch_format;
    ByContainer limit_request_ratio;
  };
  Resource cpu;
  Resource memory;

  // The policy lists first, then the cpu and the memory settings; the
  // first failing update is the error.
  platform::core::Result<ContainerResourcesPatch> NewPatch() const;
};

}  // namespace veltrane::command::resources::workloads
