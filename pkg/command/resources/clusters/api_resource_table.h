// Reading back the API-resource table that "get api-resources" prints
// (NAME SHORTNAMES APIVERSION NAMESPACED KIND) into the preferred-resource
// list that "edit api-resources" posts: one entry per row, in input order.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "veltrane-sdk/pkg/model/cluster.h"

namespace veltrane::command::resources::clusters {

// Reads the table line by line (64 KiB at most per line). A leading line
// whose first field is in capitals must be the exact header; a row has
// five fields, or four when it has no short names, and later fields are
// ignored. A row of fewer fields (a blank line included) fails, so that a
// damaged table is never posted in part. singular maps a resource name to
// its singular name.
platform::core::Result<std::vector<veltrane_sdk::model::ClusterPreferredResource>> ReadAPIResourceTable(
    std::istream& in, const std::map<std::string, std::string>& singular);

}  // namespace veltrane::command::resources::clusters
