/*
 * Small steps over YAML nodes, built as closures and chained by Pipe. A step answers with a node
 * to go on with, a null pointer for no match, or an error, and a chain stops at either of the last
 * two. Steps that find something return a shared handle into the tree, so a later step that edits
 * it changes the tree itself. Tee and Has run an inner chain but answer with the node they were
 * given.
 */
#include "platform/kyaml/node_filters.h"

#include "platform/yaml/node.h"

namespace platform::kyaml {

std::string_view NodeKindName(const Node& node) {
  switch (node.kind) {
    case yaml::Kind::kMapping: return "MappingNode";
    case yaml::Kind::kSequence: return "SequenceNode";
    case yaml::Kind::kDocument: return "DocumentNode";
    case yaml::Kind::kAlias: return "AliasNode";
    case yaml::Kind::kScalar: return "ScalarNode";
  }
  // Reached only for a value outside the enumeration.
  return "ScalarNode";
}

core::Error WrongNodeKind(std::string_view expected, const Node& got) {
  return core::New("wrong node kind: expected " + std::string(expected) + " but got " + std::string(NodeKindName(got)));
}

bool IsNullNode(const NodePtr& node) {
  return !node || (node->kind == yaml::Kind::kScalar && node->ShortTag() == yaml::kNullTag);
}

core::Result<NodePtr> Pipe(const NodePtr& node, const std::vector<NodeFn>& filters) {
  NodePtr current = node;
  for (const NodeFn& f : filters) {
    // Filters are not called with a null pointer from here, which SetField, PrefixSetter and
    // ScalarEquals rely on, as they read the node without a check. An empty filter list gives back
    // the node itself.
    if (!current) return NodePtr();
    auto next = f(current);
    if (!next) return core::Fail(next.error());
    current = std::move(*next);
  }
  return current;
}

// The inner chain's result is dropped, even a null one; only its error gets through.
NodeFn Tee(std::vector<NodeFn> filters) {
  return [filters = std::move(filters)](const NodePtr& node) -> core::Result<NodePtr> {
    auto r = Pipe(node, filters);
    if (!r) return core::Fail(r.error());
    return node;
  };
}

NodeFn Get(std::string key) {
  return [key = std::move(key)](const NodePtr& node) -> core::Result<NodePtr> {
    // Nothing to search is no match, but a list or another scalar is an error.
    if (IsNullNode(node)) return NodePtr();
    if (node->kind != yaml::Kind::kMapping) return core::Fail(WrongNodeKind("MappingNode", *node));
    for (size_t i = 0; i + 1 < node->content.size(); i += 2) {
      if (node->content[i]->value.view() == key) return NodePtr(node->content[i + 1]);
    }
    return NodePtr();
  };
}

// One Get per step, so a missing key anywhere ends in null, and an empty path gives the starting
// node.
NodeFn GetPath(std::vector<std::string> path) {
  std::vector<NodeFn> steps;
  for (auto& p : path) steps.push_back(Get(std::move(p)));
  return [steps = std::move(steps)](const NodePtr& node) { return Pipe(node, steps); };
}

NodeFn SetField(std::string key, NodePtr value) {
  return [key = std::move(key), value = std::move(value)](const NodePtr& node) -> core::Result<NodePtr> {
    if (node->kind != yaml::Kind::kMapping) return core::Fail(WrongNodeKind("MappingNode", *node));
    // The closure can run on many nodes; without a copy for each, they would share one value and
    // an edit to one would show in the others.
    if (core::Status err = kyaml::SetField(*node, key, yaml::DeepCopy(*value))) return core::Fail(err);
    return node;
  };
}

NodeFn SetString(std::string key, std::string text) { return SetField(std::move(key), String(std::move(text))); }

NodeFn Clear(std::string key) {
  return [key = std::move(key)](const NodePtr& node) -> core::Result<NodePtr> {
    if (IsNullNode(node)) return NodePtr();
    if (node->kind != yaml::Kind::kMapping) return core::Fail(WrongNodeKind("MappingNode", *node));
    for (size_t i = 0; i + 1 < node->content.size(); i += 2) {
      if (node->content[i]->value.view() == key) {
        // Taken before the erase, which drops the key and value together. The result is the
        // removed value and not the mapping, so wrap this in Tee to go on with the mapping.
        NodePtr removed = node->content[i + 1];
        node->content.erase(node->content.begin() + i, node->content.begin() + i + 2);
        return removed;
      }
    }
    return NodePtr();
  };
}

NodeFn PrefixSetter(std::string prefix) {
  return [prefix = std::move(prefix)](const NodePtr& node) -> core::Result<NodePtr> {
    if (node->kind != yaml::Kind::kScalar) return core::Fail(WrongNodeKind("ScalarNode", *node));
    // Running it twice adds the prefix once: with dev-, web becomes dev-web and then stays.
    if (!node->value.view().starts_with(prefix)) node->value = prefix + std::string(node->value.view());
    return node;
  };
}

NodeFn Has(std::vector<NodeFn> filters) {
  return [filters = std::move(filters)](const NodePtr& node) -> core::Result<NodePtr> {
    auto r = Pipe(node, filters);
    if (!r) return core::Fail(r.error());
    // A field that is present but null counts as absent.
    if (IsNullNode(*r)) return NodePtr();
    return node;
  };
}

NodeFn ScalarEquals(std::string text) {
  return [text = std::move(text)](const NodePtr& node) -> core::Result<NodePtr> {
    if (node->kind != yaml::Kind::kScalar) return core::Fail(WrongNodeKind("ScalarNode", *node));
    // Only the text is compared, so a plain 1 and a quoted 1 both equal 1.
    return node->value.view() == text ? node : NodePtr();
  };
}

NodeFn Element(size_t index) {
  return [index](const NodePtr& node) -> core::Result<NodePtr> {
    if (IsNullNode(node)) return NodePtr();
    if (node->kind != yaml::Kind::kSequence) return core::Fail(WrongNodeKind("SequenceNode", *node));
    // An index past the end is no match, not an error.
    if (index >= node->content.size()) return NodePtr();
    return NodePtr(node->content[index]);
  };
}

NodeFn ForEachElement(NodeFn filter) {
  return [filter = std::move(filter)](const NodePtr& node) -> core::Result<NodePtr> {
    if (IsNullNode(node)) return node;
    if (node->kind != yaml::Kind::kSequence) return core::Fail(WrongNodeKind("SequenceNode", *node));
    for (size_t i = 0; i < node->content.size(); ++i) {
      // The result is checked for an error and otherwise ignored: a null does not stop the loop,
      // and elements change only when the filter edits them in place.
      auto r = filter(NodePtr(node->content[i]));
      if (!r) return core::Fail(r.error());
    }
    return node;
  };
}

}  // namespace platform::kyaml
