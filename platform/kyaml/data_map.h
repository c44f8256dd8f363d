// The data map of a Secret-like resource: values stored base64-encoded
// under a top-level mapping (data), keys in sorted order. Long encodings
// are cut into lines, as Kubernetes tools print certificates and keys.
#pragma once

#include <map>
#include <string>

#include "platform/core/result.h"
#include "platform/kyaml/rnode.h"

namespace platform::kyaml {

// Sets each key of values under field (created when missing) to the
// standard base64 of its value. An encoding of 70 characters or more is
// written as a literal block of 70-character lines, each ending in a line
// feed; a shorter one stays on one line. Fails when node or field is no
// mapping.
core::Status SetDataMap(Node& node, const std::map<std::string, std::string>& values, std::string_view field = "data");

}  // namespace platform::kyaml
