// Patch strategies and merge keys of the built-in kinds' fields: what the
// Go types declare with patchStrategy/patchMergeKey tags, as a tree that
// strategic merge walks alongside the document.
//
//   const PatchSchema& pod = PatchSchema::ForKind({"", "v1", "Pod"});
//   pod.Field("spec").Field("containers").merge_key();   // "name"
//
// Unknown fields and kinds have the empty schema: maps merge, lists are
// replaced whole.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kube/gvk.h"

namespace platform::kube {

class PatchSchema {
 public:
  // "merge", "replace", "retainKeys", "merge,retainKeys", or "".
  std::string_view strategy() const { return strategy_; }
  std::string_view merge_key() const { return merge_key_; }
  // Whether lists under this field merge element by element.
  bool MergesList() const;
  // The schema of a field of this object (or of the elements of this list).
  const PatchSchema& Field(std::string_view name) const;

  static const PatchSchema& Empty();
  static const PatchSchema& ForKind(const GroupVersionKind& gvk);
  // Whether ForKind knows the kind (in any version of its group).
  static bool Known(const GroupVersionKind& gvk);

  // Building the tables.
  PatchSchema() = default;
  PatchSchema(std::string strategy, std::string merge_key)
      : strategy_(std::move(strategy)), merge_key_(std::move(merge_key)) {}
  PatchSchema& With(std::string name, const PatchSchema* field);

 private:
  std::string strategy_;
  std::string merge_key_;
  std::vector<std::pair<std::string, const PatchSchema*>> fields_;
};

}  // namespace platform::kube
