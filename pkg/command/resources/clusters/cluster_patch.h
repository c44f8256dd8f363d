// The patch that "edit cluster" sends: a JSON object built from the
// command's flags, each key present only when its flags were given. A flag
// value "-" stands for removal and becomes null. Flag texts enter the
// patch only as JSON strings, never as JSON text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace veltrane::command::resources::clusters {

struct ClusterEdit {
  std::map<std::string, std::string> labels;
  bool reset_uid = false;
  std::string provider;
  std::string auto_scaler;
  std::string instance_category_key;
  // Each "name,ratio,title", read as one CSV record.
  std::vector<std::string> instance_categories;
  bool reset_instance_categories = false;
  std::string remove_node;
  std::string update_node;
  std::map<std::string, std::string> node_labels;
};

// The patch object; every flag error is found here, before anything is
// sent. The order of the checks is labels, "kubernetes", "autoScaler",
// "nodeInstances", "nodes".
platform::core::Result<platform::value::Value> BuildClusterPatch(const ClusterEdit& edit);

}  // namespace veltrane::command::resources::clusters
