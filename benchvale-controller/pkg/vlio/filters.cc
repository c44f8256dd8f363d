/*
 * Edits YAML nodes in place for the migration of manifests. A mapping holds its keys and values
 * alternately in one content list, and the filters work on indexes into that list. A filter hands
 * back a node for the next one in a pipe, a null pointer to end the pipe without an error, or a
 * failure. TeeMatchedFilter applies such pipes to the nodes a path selects, and
 * MigrateMetadataFilter builds one from PrefixClearer and the prefix setter.
 */
#include "benchvale-controller/pkg/vlio/filters.h"

#include <re2/re2.h>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/strings.h"
#include "platform/yaml/writer.h"

namespace benchvale_controller::vlio {

namespace core = platform::core;
namespace yaml = platform::yaml;
using kyaml::NodePtr;

std::string LegacyPrefix() { return std::string(ambrell::veltrane::kLegacyProductDomain) + "/"; }
std::string CurrentPrefix() { return std::string(ambrell::veltrane::kProductDomain) + "/"; }

namespace {

core::Status CheckMapping(const NodePtr& node) {
  // A null node passes as well, so callers have to test for null themselves before they read the
  // content.
  if (kyaml::IsNullNode(node) || node->kind == yaml::Kind::kMapping) return {};
  return kyaml::WrongNodeKind("MappingNode", *node);
}

// The index of the key in a mapping, or npos.
size_t KeyIndex(const yaml::Node& mapping, std::string_view key) {
  // Keys sit at even indexes with their value one further on, so callers reach the value at the
  // returned index plus one.
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    if (mapping.content[i]->value.view() == key) return i;
  }
  return std::string::npos;
}

bool IsCollection(const yaml::Node& n) { return n.kind == yaml::Kind::kMapping || n.kind == yaml::Kind::kSequence; }

// Moves what from holds into into; from's keys win over into's.
core::Status Merge(yaml::Node& into, const yaml::Node& from, std::string_view key) {
  // The kinds are compared before anything is changed, so a refused merge leaves both nodes as
  // they were.
  if (into.kind != from.kind) {
    return core::New("cannot merge field \"" + std::string(key) + "\": a " + std::string(kyaml::NodeKindName(from)) +
                     " cannot join a " + std::string(kyaml::NodeKindName(into)));
  }
  if (into.kind == yaml::Kind::kSequence) {
    for (const auto& e : from.content) into.content.push_back(e);
    return {};
  }
  for (size_t i = 0; i + 1 < from.content.size(); i += 2) {
    std::string_view k = from.content[i]->value.view();
    if (size_t at = KeyIndex(into, k); at != std::string::npos) {
      // The merge is one level deep: a shared key takes the whole value of from, even where both
      // values are mappings. The key node and its position in into stay.
      into.content[at + 1] = from.content[i + 1];
    } else {
      into.content.push_back(from.content[i]);
      into.content.push_back(from.content[i + 1]);
    }
  }
  return {};
}

// The node's text for a list selector: a scalar's value, else its YAML.
std::string SelectorText(const yaml::Node& n) {
  if (n.kind == yaml::Kind::kScalar) return std::string(core::TrimSpace(n.value.view()));
  return std::string(core::TrimSpace(yaml::Write(n)));
}

// Walks the path one step per call and collects the nodes where it ends. A null node or an absent
// key selects nothing and is no error, whereas a node of the wrong kind is one.
core::Status Match(const NodePtr& node, const std::vector<std::string>& path, size_t at, std::vector<NodePtr>& out) {
  if (kyaml::IsNullNode(node)) return {};
  if (at == path.size()) {
    out.push_back(node);
    return {};
  }
  const std::string& step = path[at];
  if (step.size() >= 2 && step.front() == '[' && step.back() == ']') {
    if (node->kind != yaml::Kind::kSequence) return kyaml::WrongNodeKind("SequenceNode", *node);
    std::string_view inner = std::string_view(step).substr(1, step.size() - 2);
    size_t eq = inner.find('=');
    // Without "=" the whole inner text becomes the key and the pattern is empty, so "[patch]"
    // selects the same elements as "[patch=]".
    std::string key(inner.substr(0, eq));
    std::string pattern(eq == std::string_view::npos ? "" : inner.substr(eq + 1));
    RE2 re(pattern, RE2::Quiet);
    if (!re.ok()) return core::New("error parsing regexp: " + re.error());
    for (size_t i = 0; i < node->content.size(); ++i) {
      NodePtr element = node->content[i];
      const yaml::Node* tested = element.get();
      // With a key the pattern is tested on that field, yet the walk goes on from the element
      // itself, so the next path step starts at the element.
      if (!key.empty()) {
        if (element->kind != yaml::Kind::kMapping) continue;
        tested = kyaml::Field(*element, key);
        if (!tested) continue;
      }
      // A match anywhere in the text is enough, and an empty pattern matches every text; an exact
      // match needs ^ and $ in the pattern.
      if (!RE2::PartialMatch(SelectorText(*tested), re)) continue;
      if (core::Status err = Match(element, path, at + 1, out)) return err;
    }
    return {};
  }
  if (node->kind != yaml::Kind::kMapping) return kyaml::WrongNodeKind("MappingNode", *node);
  yaml::Node* next = kyaml::Field(*node, step);
  if (!next) return {};
  size_t i = KeyIndex(*node, step);
  return Match(NodePtr(node->content[i + 1]), path, at + 1, out);
}

bool IsEmptyValue(const yaml::Node& n) {
  if (n.kind == yaml::Kind::kScalar) return n.ShortTag() == yaml::kNullTag;
  return (n.kind == yaml::Kind::kMapping || n.kind == yaml::Kind::kSequence) && n.content.empty();
}

// Moves the legacy-prefixed keys of a labels or annotations mapping.
core::Status MigrateKeys(const NodePtr& mapping) {
  if (kyaml::IsNullNode(mapping)) return {};
  if (mapping->kind != yaml::Kind::kMapping) return kyaml::WrongNodeKind("MappingNode", *mapping);
  // The clearer gives a null pointer for a key without the legacy prefix, which ends the pipe
  // before the setter could put the current prefix on it.
  std::vector<kyaml::NodeFn> pipe = {Fn(PrefixClearer{LegacyPrefix()}), kyaml::PrefixSetter(CurrentPrefix())};
  for (size_t i = 0; i + 1 < mapping->content.size(); i += 2) {
    // A key whose value is null, or an empty mapping or list, keeps its legacy prefix.
    if (IsEmptyValue(*mapping->content[i + 1])) continue;
    // The pipe gets the key node, not the value, so the key is rewritten where it stands.
    auto r = kyaml::Pipe(NodePtr(mapping->content[i]), pipe);
    if (!r) return r.error();
  }
  return {};
}

}  // namespace

core::Result<NodePtr> FieldRenamer::Filter(const NodePtr& node) const {
  if (core::Status err = CheckMapping(node)) return core::Fail(err);
  if (kyaml::IsNullNode(node)) return NodePtr();
  size_t from_at = KeyIndex(*node, from);
  if (from_at == std::string::npos) return NodePtr();
  size_t to_at = KeyIndex(*node, to);
  if (to_at == std::string::npos) {
    // Just the key's text changes, so its position, its comments and its value are kept.
    node->content[from_at]->value = to;
    return NodePtr(node->content[from_at + 1]);
  }
  NodePtr from_value = node->content[from_at + 1];
  NodePtr to_value = node->content[to_at + 1];
  // A null value under the new name has nothing to keep, so the old field's value replaces it,
  // whatever its kind.
  if (kyaml::IsNullNode(to_value)) {
    node->content[to_at + 1] = from_value;
    to_value = from_value;
  } else if (!kyaml::IsNullNode(from_value)) {
    if (IsCollection(*from_value) || IsCollection(*to_value)) {
      // A failure returns before the old field is erased, so the mapping is unchanged after a
      // refused merge.
      if (core::Status err = Merge(*to_value, *from_value, to)) return core::Fail(err);
    } else {
      // Two scalars: the renamed key's value wins.
      node->content[to_at + 1] = from_value;
      to_value = from_value;
    }
  }
  // Drops the old key and its value together. The index still holds, because the steps above
  // replace or fill values but do not add to this mapping's own list. The result is held as a
  // pointer, since to_at may shift.
  node->content.erase(node->content.begin() + from_at, node->content.begin() + from_at + 2);
  return to_value;
}

core::Result<NodePtr> PrefixClearer::Filter(const NodePtr& node) const {
  if (value.empty()) return node;
  if (node->kind != yaml::Kind::kScalar) return core::Fail(kyaml::WrongNodeKind("ScalarNode", *node));
  std::string_view v = node->value.view();
  if (!v.starts_with(value)) return NodePtr();
  // The view points into the node's own value, so the rest is copied out before the value is
  // overwritten.
  node->value = std::string(v.substr(value.size()));
  return node;
}

core::Result<NodePtr> CommentClearer::Filter(const NodePtr& node) const {
  if (core::Status err = CheckMapping(node)) return core::Fail(err);
  if (kyaml::IsNullNode(node)) return node;
  size_t at = KeyIndex(*node, name);
  if (at == std::string::npos) return node;
  yaml::Node& key = *node->content[at];
  // Each comment is compared in full, marker included: "# trial" clears that comment and leaves "#
  // job" alone.
  if (key.line_comment.view() == line_comment) key.line_comment = "";
  if (key.head_comment.view() == head_comment) key.head_comment = "";
  if (key.foot_comment.view() == foot_comment) key.foot_comment = "";
  return NodePtr(node->content[at + 1]);
}

core::Result<NodePtr> TeeMatchedFilter::Filter(const NodePtr& node) const {
  // All matches are collected before a filter runs, so the filters' changes cannot alter what the
  // path selects. When a filter fails, the nodes before it stay changed.
  std::vector<NodePtr> matched;
  if (core::Status err = Match(node, path, 0, matched)) return core::Fail(err);
  for (const NodePtr& m : matched) {
    auto r = kyaml::Pipe(m, filters);
    if (!r) return core::Fail(r.error());
  }
  return node;
}

core::Result<NodePtr> MigrateMetadataFilter::Filter(const NodePtr& node) const {
  for (std::string_view key : {"labels", "annotations"}) {
    // A manifest without metadata, or without this mapping in it, gives null here, which
    // MigrateKeys accepts.
    auto value = kyaml::Pipe(node, {kyaml::Get("metadata"), kyaml::Get(std::string(key))});
    if (!value) return core::Fail(value.error());
    if (core::Status err = MigrateKeys(*value)) return core::Fail(err);
  }
  return node;
}

}  // namespace benchvale_controller::vlio
