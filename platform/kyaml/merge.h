// Schema-aware merge of a patch node into a resource node, keyed by the
// Kubernetes merge keys (containers by name, ports by containerPort, ...)
// of the strategic-merge schema, and working on the node tree so that the
// resource keeps its comments, key order and styles.
//
// Mappings merge key by key and a null value removes a key; lists whose
// field declares the merge strategy merge element by element on the merge
// key (or as sets of scalars); every other value is replaced. The
// directives {"$patch": "replace"} and {"$patch": "delete"} apply to
// mappings and to keyed list elements; other "$" keys are not copied.
//
//   auto merged = Merge(deployment, *patch, {.prepend = true});
#pragma once

#include "platform/core/result.h"
#include "platform/kube/patch_schema.h"
#include "platform/kyaml/rnode.h"

namespace platform::kyaml {

struct MergeOptions {
  // Where list elements that only the patch has go: before the resource's
  // elements (true) or after them (false).
  bool prepend = false;
  // The schema to use; null takes the one of the resource's apiVersion
  // and kind (the empty schema for kinds outside the built-in table).
  const kube::PatchSchema* schema = nullptr;
};

// Merges patch into dest. For two mappings the result is dest itself,
// changed in place; otherwise it is a copy of the patch. The patch is not
// changed.
core::Result<NodePtr> Merge(NodePtr dest, const Node& patch, const MergeOptions& options = {});

}  // namespace platform::kyaml
