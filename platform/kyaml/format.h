// The formatter of resource nodes: fields in the order Kubernetes tools
// print them (apiVersion, kind, metadata, then the body, status last;
// well-known fields of metadata and containers first), every other key in
// byte order after them, and block style throughout. Comments stay; list
// order and scalar values never change, and a string that would read as
// another type stays quoted.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kyaml/kio.h"

namespace platform::kyaml {

void Format(Node& node);
std::shared_ptr<ResourceFilter> FormatFilter();

}  // namespace platform::kyaml

namespace platform::kyaml {

// A table from key name to priority for the ordered formatter: keys that
// both have a priority sort by it, a key with one before a key without,
// and keys without one by name. Filled once, then only read.
class FieldPriorities {
 public:
  // The toolkit's own ranks for common Kubernetes field names ("name" 1,
  // "apiVersion" 5, "kind" 6, "metadata" 7, "spec" 11, "status" 12, ...).
  static FieldPriorities Toolkit();

  // 0 when the key has none.
  int Priority(std::string_view key) const;
  // Gives key the priority unless it has one already.
  void AddIfAbsent(std::string_view key, int priority);

 private:
  std::map<std::string, int, std::less<>> table_;
};

// Format with the keys of every mapping in the order of the table.
void FormatOrdered(Node& node, const FieldPriorities& priorities);

}  // namespace platform::kyaml
