// Strategic merge patch of resource documents, as kubectl applies it.
//
// Maps merge key by key and null removes a key. Lists whose field declares
// the merge strategy merge element by element on the field's merge key
// (containers by name, env by name, ports by containerPort...), or as sets
// for lists of scalars (finalizers); every other list is replaced whole.
// The directives in a patch:
//   {"$patch": "replace"}        the map replaces the original's map
//   {"$patch": "delete"}         the map becomes empty
//   [{"name": "a", "$patch": "delete"}]   drops the element named a
//   [{"$patch": "replace"}, ...]          the list replaces the original's
//   "$setElementOrder/containers": [{"name": "b"}, {"name": "a"}]
//   "$retainKeys": ["type"]      keys not listed are cleared from the original
//   "$deleteFromPrimitiveList/finalizers": ["x"]
//
//   auto out = StrategicMergePatch(deployment, patch);   // schema by kind
//
// The inputs are not changed; errors read as kubectl's ("map: map[...]
// does not contain declared merge key: name").
#pragma once

#include "platform/core/result.h"
#include "platform/kube/patch_schema.h"
#include "platform/value/value.h"

namespace platform::kube {

core::Result<value::Value> StrategicMergePatch(const value::Value& original, const value::Value& patch,
                                               const PatchSchema& schema);

// With the schema of the original's apiVersion and kind (the empty schema
// for kinds outside the built-in table).
core::Result<value::Value> StrategicMergePatch(const value::Value& original, const value::Value& patch);

}  // namespace platform::kube
