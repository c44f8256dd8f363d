// JSON merge patches (RFC 7386) applied to a resource node in place, so
// that a local manifest gets exactly what a cluster gets from
// `kubectl patch --type=merge` (lists replaced whole, null removing a key)
// while keeping the comments and layout of what the patch leaves alone.
#pragma once

#include "platform/core/result.h"
#include "platform/kyaml/rnode.h"

namespace veltrane::command::internal::patch {

// Applies the JSON (or YAML) text of a merge patch to node, a resource
// mapping. A patch that is not an object is refused: it would replace the
// whole resource.
platform::core::Status ApplyMergePatch(platform::kyaml::Node& node, std::string_view patch_text);

}  // namespace veltrane::command::internal::patch
