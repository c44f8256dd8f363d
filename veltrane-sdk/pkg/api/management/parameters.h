// Path and query records of the management endpoints, and their own
// operation table (the same rows the client's endpoint table holds).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/url/values.h"

namespace veltrane_sdk::api::management {

// A cluster on the management endpoints; its key is always written.
struct ClusterID {
  std::string id;
  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

// A workload on the management endpoints; its key is always written.
struct WorkloadID {
  std::string id;
  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

// Whether patches preview node affinity; always written, "true" or
// "false".
struct NodeAffinityPreview {
  bool enabled = false;
  platform::url::Values MarshalValues() const;
  // The usual boolean forms; anything else, absence included, is false.
  void UnmarshalValues(const platform::url::Values& v);
};

// Operation id to path template and to method, for the four management
// operations.
const std::map<std::string_view, std::string_view>& OperationPaths();
const std::map<std::string_view, std::string_view>& OperationMethods();

}  // namespace veltrane_sdk::api::management
