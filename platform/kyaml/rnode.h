// Helpers over the YAML node tree of one Kubernetes resource.
//
// A resource node is the root mapping of one document (never the document
// node itself). These functions read its type and metadata, get, set and
// remove fields, look paths up (with "[key=value]" steps that pick an
// element of a list of mappings), and keep the reader annotations that
// record where a resource came from. They work in place: every holder of a
// node sees the change.
//
//   auto meta = GetMeta(*node);              // apiVersion, kind, name, ...
//   SetAnnotation(*node, kPathAnnotation, "app.yaml");
//   auto* image = Lookup(*node, SplitPath("spec/containers/[name=app]/image"));
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/yaml/node.h"

namespace platform::kyaml {

using yaml::Node;
using yaml::NodePtr;
using Nodes = std::vector<NodePtr>;

// Where a resource was read from, and its position in that stream.
inline constexpr std::string_view kPathAnnotation = "internal.config.kubernetes.io/path";
inline constexpr std::string_view kLegacyPathAnnotation = "config.kubernetes.io/path";
inline constexpr std::string_view kIndexAnnotation = "internal.config.kubernetes.io/index";
inline constexpr std::string_view kLegacyIndexAnnotation = "config.kubernetes.io/index";
// How a document indented its sequences ("compact" or "wide"), where a
// reader kept it.
inline constexpr std::string_view kSeqIndentAnnotation = "internal.config.kubernetes.io/seqindent";

// The error of a document that has none of apiVersion, kind and metadata.
extern const core::Error kErrMissingMetadata;  // "missing Resource metadata"

using StringMap = std::map<std::string, std::string, std::less<>>;

struct ResourceMeta {
  std::string api_version;
  std::string kind;
  std::string name;
  std::string namespace_;
  StringMap labels;
  StringMap annotations;
};

// The identity of a resource: equal when all four texts are equal.
struct ResourceId {
  std::string api_version;
  std::string kind;
  std::string name;
  std::string namespace_;
  friend bool operator==(const ResourceId&, const ResourceId&) = default;
};
struct ResourceIdHash {
  size_t operator()(const ResourceId& id) const noexcept;
};

// Type and metadata of a resource mapping. Fails with kErrMissingMetadata
// when none of the three top-level fields is there, and names the field
// whose value has the wrong shape otherwise. With maps false, labels and
// annotations are checked alike but not copied, for callers that want only
// the names.
core::Result<ResourceMeta> GetMeta(const Node& node, bool maps = true);
ResourceId IdOf(const ResourceMeta& meta);

// The value of a key of a mapping, or null (also when node is no mapping).
Node* Field(const Node& mapping, std::string_view key);
// The text of a scalar field, or "" when absent or not a scalar.
std::string_view FieldString(const Node& mapping, std::string_view key);
// Sets key to value, in place when the key exists, appended otherwise.
// Fails when node is not a mapping.
core::Status SetField(Node& mapping, std::string_view key, NodePtr value);
// Removes key; answers whether it was there.
bool RemoveField(Node& mapping, std::string_view key);
// The mapping under key, created (appended) when absent. Fails when node
// or the existing value is not a mapping.
core::Result<Node*> EnsureMapping(Node& mapping, std::string_view key);

// A plain string scalar (quoted on output when it would read as another type).
NodePtr String(std::string text);

// Splits a field path at "/". A step beginning with "[" runs to the first
// step ending with "]" (so "[name=a/b]" stays one step); such a joined step
// keeps its brackets when it holds "=" and loses them otherwise (a key with
// a "/"). Steps are returned as they are; empty steps stay.
std::vector<std::string> SplitPath(std::string_view path);

// Follows path from node: a plain step is a mapping key, "[k=v]" the first
// element of a list whose field k is the scalar v, "[=v]" the first scalar
// element v, and a number the element at that index. Null when a step does
// not resolve.
Node* Lookup(const Node& node, std::span<const std::string> path);

// Annotation access on a resource mapping.
std::string_view GetAnnotation(const Node& node, std::string_view key);
core::Status SetAnnotation(Node& node, std::string_view key, std::string value);
// Several annotations, as SetAnnotation one after another sets them; a key
// given as a StaticText is not copied into the key node.
struct AnnotationValue {
  const yaml::StaticText& key;
  std::string_view value;
};
core::Status SetAnnotations(Node& node, std::span<const AnnotationValue> values);
void RemoveAnnotation(Node& node, std::string_view key);
// Removes metadata.annotations when it is an empty mapping, then metadata
// when that has become empty.
void ClearEmptyAnnotations(Node& node);
// Removes the path and index annotations (both spellings), as writers that
// print to people or rewrite files do, then clears what became empty.
void RemoveReaderAnnotations(Node& node);
// node itself when it carries none of keys; otherwise a copy in which only
// the root, metadata and annotation mappings are new, with the keys removed
// and the maps left empty cleared. For writers that must not change the
// nodes they print.
NodePtr WithoutAnnotations(const NodePtr& node, std::span<const std::string_view> keys);

// Style reset to the default (block, plain) on node and everything below.
void ResetStyle(Node& node);
// Comments removed from node and everything below.
void StripComments(Node& node);

// The node as JSON text, keys in document order, for JSON consumers:
// compact, or with each element on its own line indented by indent per
// level. "<", ">" and "&" are escaped.
core::Result<std::string> ToJSON(const Node& node, std::string_view indent = {});
// The same, appended to out.
core::Status AppendJSON(std::string& out, const Node& node, std::string_view indent = {});

// Walks node and everything below it, calling visit on each node.
void Walk(const Node& node, const std::function<void(const Node&)>& visit);

}  // namespace platform::kyaml
