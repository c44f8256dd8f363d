/*
 * Converts the management path and query records to and from URL values, and holds the tables that
 * map an operation id to its path template and HTTP method. The keys ClusterID and WorkloadID
 * match the placeholders in those templates, so a record's values can fill them. Both tables carry
 * the same four ids and must be extended together.
 */
#include "veltrane-sdk/pkg/api/management/parameters.h"

#include "platform/core/strconv.h"

namespace veltrane_sdk::api::management {

namespace url = platform::url;

url::Values ClusterID::MarshalValues() const { return url::Values{{"ClusterID", {id}}}; }
void ClusterID::UnmarshalValues(const url::Values& v) { id = v.Get("ClusterID"); }

url::Values WorkloadID::MarshalValues() const { return url::Values{{"WorkloadID", {id}}}; }
void WorkloadID::UnmarshalValues(const url::Values& v) { id = v.Get("WorkloadID"); }

url::Values NodeAffinityPreview::MarshalValues() const {
  return url::Values{{"node-affinity-preview", {enabled ? "true" : "false"}}};
}

void NodeAffinityPreview::UnmarshalValues(const url::Values& v) {
  auto b = platform::core::ParseBool(v.Get("node-affinity-preview"));
  // A failed parse and a parsed false both store false, so an earlier true does not survive a
  // missing or unreadable value.
  enabled = b && *b;
}

// Built on first use: nothing reads these at start-up.
const std::map<std::string_view, std::string_view>& OperationPaths() {
  static const std::map<std::string_view, std::string_view> paths{
      {"ApplyWorkloadConfig", "/management/workloads/{WorkloadID}/config"},
      {"GetClusterConfig", "/management/clusters/{ClusterID}/config"},
      {"GetWorkloadConfig", "/management/workloads/{WorkloadID}/config"},
      {"GetWorkloadPatches", "/management/workloads/{WorkloadID}/patches"},
  };
  return paths;
}

const std::map<std::string_view, std::string_view>& OperationMethods() {
  static const std::map<std::string_view, std::string_view> methods{
      {"ApplyWorkloadConfig", "PATCH"},
      {"GetClusterConfig", "GET"},
      {"GetWorkloadConfig", "GET"},
      {"GetWorkloadPatches", "GET"},
  };
  return methods;
}

}  // namespace veltrane_sdk::api::management
