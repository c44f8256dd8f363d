/*
 * Collects Application documents into one merged entry per name and namespace and decides which
 * resources an entry owns. Index::Add takes a mixed list, folds the Application documents into its
 * entries and hands back the rest. After each merge it decodes the selector into selector text and
 * the component kinds into group and kind pairs. Node::Owns works from those derived fields and
 * not from the document, so they must be refreshed when the document changes. A selector or kind
 * list of the wrong YAML shape fails the call with an error naming the field.
 */
#include "tessold/pkg/application/index.h"

#include <algorithm>

#include "platform/kube/labels.h"
#include "platform/kyaml/merge.h"

namespace tessold::application {

using platform::yaml::Kind;

std::string StripVersion(std::string_view api_version) {
  if (api_version.empty() || api_version == "v1") return {};
  return std::string(api_version.substr(0, api_version.find('/')));
}

// The version takes no part: a pair of apps and Deployment matches both apps/v1 and apps/v1beta1.
// Both comparisons are exact, case included.
bool GroupKind::Matches(std::string_view api_version, std::string_view k) const {
  return kind == k && StripVersion(api_version) == group;
}

std::string GroupKind::String() const { return kind + "." + group; }

namespace {

// Takes the list by value, so sorting leaves the caller's order alone. Sorting gives the same
// selector text for the values b,a and a,b.
std::string JoinSorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  std::string out;
  for (const std::string& v : values) {
    if (!out.empty()) out += ',';
    out += v;
  }
  return out;
}

core::Status ShapeError(std::string_view what) { return core::New(std::string(what) + " has the wrong shape"); }

// A missing or null field counts as an empty list, so Exists and DoesNotExist expressions can
// leave their values out. Anything else must be a sequence of scalars.
core::Result<std::vector<std::string>> Strings(const kyaml::Node* n, std::string_view what) {
  std::vector<std::string> out;
  if (n == nullptr || n->ShortTag() == platform::yaml::kNullTag) return out;
  if (n->kind != Kind::kSequence) return core::Fail(ShapeError(what));
  for (const auto& item : n->content) {
    if (item->kind != Kind::kScalar) return core::Fail(ShapeError(what));
    out.push_back(item->value);
  }
  return out;
}

// Unlike the selector, a null value is an error here, because a null node is not a sequence.
core::Result<std::vector<GroupKind>> DecodeComponentKinds(const kyaml::Node& n) {
  if (n.kind != Kind::kSequence) return core::Fail(ShapeError("spec.componentKinds"));
  std::vector<GroupKind> out;
  for (const auto& item : n.content) {
    if (item->kind != Kind::kMapping) return core::Fail(ShapeError("spec.componentKinds"));
    out.push_back({std::string(kyaml::FieldString(*item, "group")), std::string(kyaml::FieldString(*item, "kind"))});
  }
  return out;
}

}  // namespace

// The label app=web followed by the expression tier In [b,a] gives app=web,tier in (a,b). With no
// labels and no expressions the text is empty, which Node::Owns takes as no restriction on labels.
std::string LabelSelector::String() const {
  std::vector<std::string> parts;
  for (const auto& [k, v] : match_labels) parts.push_back(k + "=" + v);
  for (const LabelSelectorRequirement& e : match_expressions) {
    if (e.operator_ == "In") {
      parts.push_back(e.key + " in (" + JoinSorted(e.values) + ")");
    } else if (e.operator_ == "NotIn") {
      parts.push_back(e.key + " notin (" + JoinSorted(e.values) + ")");
    } else if (e.operator_ == "Exists") {
      parts.push_back(e.key);
    } else if (e.operator_ == "DoesNotExist") {
      parts.push_back("!" + e.key);
    }
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

core::Result<LabelSelector> DecodeLabelSelector(const kyaml::Node& node) {
  LabelSelector out;
  if (node.ShortTag() == platform::yaml::kNullTag) return out;
  if (node.kind != Kind::kMapping) return core::Fail(ShapeError("spec.selector"));
  if (const kyaml::Node* labels = kyaml::Field(node, "matchLabels");
      labels != nullptr && labels->ShortTag() != platform::yaml::kNullTag) {
    if (labels->kind != Kind::kMapping) return core::Fail(ShapeError("spec.selector.matchLabels"));
    // A mapping stores its keys and values side by side in content, key first, so the loop steps
    // by two and the bound on i + 1 keeps the value index in range.
    for (size_t i = 0; i + 1 < labels->content.size(); i += 2) {
      if (labels->content[i + 1]->kind != Kind::kScalar) return core::Fail(ShapeError("spec.selector.matchLabels"));
      out.match_labels.emplace_back(labels->content[i]->value, labels->content[i + 1]->value);
    }
  }
  if (const kyaml::Node* exprs = kyaml::Field(node, "matchExpressions");
      exprs != nullptr && exprs->ShortTag() != platform::yaml::kNullTag) {
    if (exprs->kind != Kind::kSequence) return core::Fail(ShapeError("spec.selector.matchExpressions"));
    for (const auto& e : exprs->content) {
      if (e->kind != Kind::kMapping) return core::Fail(ShapeError("spec.selector.matchExpressions"));
      auto values = Strings(kyaml::Field(*e, "values"), "spec.selector.matchExpressions.values");
      if (!values) return core::Fail(values.error());
      out.match_expressions.push_back(
          {std::string(kyaml::FieldString(*e, "key")), std::string(kyaml::FieldString(*e, "operator")), *values});
    }
  }
  return out;
}

const platform::kube::PatchSchema& ApplicationSchema() {
  using platform::kube::PatchSchema;
  // Built on first use: no work before a command needs it.
  static const PatchSchema* schema = [] {
    // The schemas refer to one another by address, so each is static; a plain local would be gone
    // once the lambda returns and leave root pointing at nothing.
    static const PatchSchema component_kinds("merge", "kind");
    static PatchSchema spec;
    spec.With("componentKinds", &component_kinds);
    static PatchSchema root;
    root.With("spec", &spec);
    return &root;
  }();
  return *schema;
}

// Namespace, kind and labels must all fit. An empty kind list owns nothing, while an empty
// selector accepts whatever passed the first two tests. The selector is parsed only at the last
// step, so a malformed one goes unreported for resources of another namespace or kind.
core::Result<bool> Node::Owns(const kyaml::Node& resource) const {
  auto meta = kyaml::GetMeta(resource);
  if (!meta) return core::Fail(meta.error());
  if (meta->namespace_ != namespace_) return false;
  bool kind_matches = std::any_of(component_kinds.begin(), component_kinds.end(),
                                  [&](const GroupKind& gk) { return gk.Matches(meta->api_version, meta->kind); });
  if (!kind_matches) return false;
  if (selector.empty()) return true;
  auto parsed = platform::kube::ParseSelector(selector);
  if (!parsed) return core::Fail(parsed.error());
  return parsed->Matches(meta->labels);
}

// Keeps the nodes Owns answers false for. The first error drops the whole result instead of
// returning part of it.
core::Result<kyaml::Nodes> Node::Filter(kyaml::Nodes nodes) const {
  kyaml::Nodes out;
  for (kyaml::NodePtr& n : nodes) {
    auto owned = Owns(*n);
    if (!owned) return core::Fail(owned.error());
    if (!*owned) out.push_back(std::move(n));
  }
  return out;
}

core::Result<kyaml::Nodes> Index::Add(kyaml::Nodes nodes) {
  kyaml::Nodes rest;
  for (kyaml::NodePtr& n : nodes) {
    auto meta = kyaml::GetMeta(*n);
    if (!meta) return core::Fail(meta.error());
    if (meta->api_version != kAPIVersion || meta->kind != kKind) {
      rest.push_back(std::move(n));
      continue;
    }
    auto key = std::make_pair(meta->name, meta->namespace_);
    // The look-up inserts a null pointer for a new key, and app refers to that map slot, so the
    // assignment below also records the entry in by_id_.
    Node*& app = by_id_[key];
    if (app == nullptr) {
      // order_ owns the nodes and by_id_ only points at them. The pointers stay valid as the
      // vector grows, because it moves the unique_ptrs and not the nodes.
      order_.push_back(std::make_unique<Node>());
      app = order_.back().get();
      app->namespace_ = meta->namespace_;
    }
    // The new document is the destination and what the application had
    // so far the patch, so a value set by an earlier document wins.
    kyaml::NodePtr merged = n;
    if (app->node) {
      auto m = kyaml::Merge(n, *app->node, {.schema = &ApplicationSchema()});
      if (!m) return core::Fail(m.error());
      merged = *m;
    }
    // The derived fields are read again from the merged document, so a second document adding
    // Service to an earlier Deployment leaves both in component_kinds.
    if (const kyaml::Node* spec = kyaml::Field(*merged, "spec"); spec != nullptr) {
      if (const kyaml::Node* sel = kyaml::Field(*spec, "selector"); sel != nullptr) {
        auto decoded = DecodeLabelSelector(*sel);
        if (!decoded) return core::Fail(decoded.error());
        app->selector = decoded->String();
      }
      if (const kyaml::Node* kinds = kyaml::Field(*spec, "componentKinds"); kinds != nullptr) {
        auto decoded = DecodeComponentKinds(*kinds);
        if (!decoded) return core::Fail(decoded.error());
        app->component_kinds = std::move(*decoded);
      }
    }
    app->node = merged;
  }
  return rest;
}

}  // namespace tessold::application
