// Node filters that compose: a filter takes one node and gives one node,
// nothing (a null pointer), or an error. A pipe applies filters in turn and
// stops at the first error or the first nothing; a tee runs a pipe for its
// changes and gives back the node it was handed, so that tees in a row all
// work on the same node.
//
//   auto err = Pipe(doc, {Get("spec"), Get("template"), SetString("x")});
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/kyaml/rnode.h"

namespace platform::kyaml {

using NodeFn = std::function<core::Result<NodePtr>(const NodePtr&)>;

// "wrong node kind: expected MappingNode but got SequenceNode".
core::Error WrongNodeKind(std::string_view expected, const Node& got);
std::string_view NodeKindName(const Node& node);
// Whether the node is absent or a null scalar.
bool IsNullNode(const NodePtr& node);

// Each filter on the result of the one before; nothing ends the pipe.
core::Result<NodePtr> Pipe(const NodePtr& node, const std::vector<NodeFn>& filters);
// The pipe, then the node itself (with the pipe's error, if any).
NodeFn Tee(std::vector<NodeFn> filters);
// The value of a key of a mapping, or nothing; a non-mapping node fails.
NodeFn Get(std::string key);
// The value at the path of keys, or nothing.
NodeFn GetPath(std::vector<std::string> path);
// Sets key of the mapping to a copy of value; gives the mapping.
NodeFn SetField(std::string key, NodePtr value);
// Sets key to a plain string; gives the mapping.
NodeFn SetString(std::string key, std::string text);
// Removes key from the mapping; gives the removed value, or nothing.
NodeFn Clear(std::string key);
// Prefixes a scalar unless it starts with prefix already.
NodeFn PrefixSetter(std::string prefix);
// The node when the pipe gives a node that is not null, else nothing.
NodeFn Has(std::vector<NodeFn> filters);
// The node when it is a scalar of exactly that text, else nothing.
NodeFn ScalarEquals(std::string text);
// The element at index of a list, or nothing.
NodeFn Element(size_t index);
// Applies the filter to every element of a list (a missing node passes).
NodeFn ForEachElement(NodeFn filter);

}  // namespace platform::kyaml
