#include "platform/kyaml/format.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform::kyaml {

namespace {

// Fields with a fixed place, in that order; the rest follow by name.
constexpr std::array<std::string_view, 52> kOrder = {
    // type and metadata
    "apiVersion", "kind", "metadata", "name", "generateName", "namespace", "selfLink", "uid", "resourceVersion",
    "generation", "creationTimestamp", "deletionTimestamp", "deletionGracePeriodSeconds", "labels", "annotations",
    "ownerReferences", "finalizers", "managedFields",
    // bodies
    "type", "immutable", "data", "binaryData", "stringData", "spec",
    // containers
    "image", "imagePullPolicy", "command", "args", "workingDir", "ports", "envFrom", "env", "resources", "volumeMounts",
    "volumeDevices", "livenessProbe", "readinessProbe", "startupProbe", "lifecycle", "terminationMessagePath",
    "terminationMessagePolicy", "securityContext", "stdin", "stdinOnce", "tty",
    // workload specs
    "replicas", "selector", "template", "strategy", "rules", "subjects", "status"};

size_t Rank(std::string_view key) {
  auto it = std::find(kOrder.begin(), kOrder.end(), key);
  return it == kOrder.end() ? kOrder.size() : static_cast<size_t>(it - kOrder.begin());
}

}  // namespace

void Format(Node& node) {
  if (node.kind == yaml::Kind::kScalar) {
    if (node.tag.empty()) node.tag = node.ShortTag();
    // Block scalars stay blocks; other text is written as plain as it reads.
    if (!(node.style & (yaml::kLiteralStyle | yaml::kFoldedStyle))) node.style = 0;
    return;
  }
  node.style = 0;
  if (node.kind == yaml::Kind::kMapping && node.content.size() >= 4) {
    std::vector<std::pair<NodePtr, NodePtr>> pairs;
    for (size_t i = 0; i + 1 < node.content.size(); i += 2) pairs.emplace_back(node.content[i], node.content[i + 1]);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
      size_t ra = Rank(a.first->value), rb = Rank(b.first->value);
      // status always last, after the fields without a place
      if (a.first->value == "status") ra = SIZE_MAX;
      if (b.first->value == "status") rb = SIZE_MAX;
      if (ra != rb) return ra < rb;
      return ra == kOrder.size() && a.first->value < b.first->value;
    });
    node.content.clear();
    for (auto& [k, v] : pairs) {
      node.content.push_back(std::move(k));
      node.content.push_back(std::move(v));
    }
  }
  for (const auto& child : node.content) Format(*child);
}

std::shared_ptr<ResourceFilter> FormatFilter() {
  return std::make_shared<FilterFunc>([](Nodes nodes) -> core::Result<Nodes> {
    for (const NodePtr& n : nodes) Format(*n);
    return nodes;
  });
}

}  // namespace platform::kyaml
