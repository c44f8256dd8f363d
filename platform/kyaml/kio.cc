/*
 * Stages that edit the nodes of a list and hand the list on in the same order: FilterEach swaps
 * each element for its node filter's result, while the two factories wrap lambdas that change the
 * shared nodes in place.
 */
#include "platform/kyaml/kio.h"

namespace platform::kyaml {

core::Result<Nodes> FilterEach::Filter(Nodes nodes) {
  for (NodePtr& node : nodes) {
    auto out = filter_->Filter(node);
    if (!out) return core::Fail(out.error());
    node = std::move(*out);
  }
  return nodes;
}

std::shared_ptr<ResourceFilter> StripCommentsFilter() {
  return std::make_shared<FilterFunc>([](Nodes nodes) -> core::Result<Nodes> {
    for (const NodePtr& n : nodes) StripComments(*n);
    return nodes;
  });
}

std::shared_ptr<ResourceFilter> RemoveFieldFilter(std::string field) {
  return std::make_shared<FilterFunc>([field = std::move(field)](Nodes nodes) -> core::Result<Nodes> {
    for (const NodePtr& n : nodes) RemoveField(*n, field);
    return nodes;
  });
}

}  // namespace platform::kyaml
