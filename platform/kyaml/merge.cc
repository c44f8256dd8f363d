/*
 * Walks a patch alongside a resource and edits the resource's tree as it goes. Merge picks the
 * schema and hands over to Merger::Value, which looks at the kinds on both sides: two mappings go
 * to Mapping, two lists whose schema merges go to List, and anything else yields a new node for
 * the caller to put in place. Mapping and List come back to Value for nested values, with the
 * depth raised by one. An error ends the walk, and edits made before it stay in dest.
 */
#include "platform/kyaml/merge.h"

#include <fmt/format.h>

#include "platform/kube/gvk.h"

namespace platform::kyaml {

using yaml::Kind;

namespace {

bool IsNull(const Node& n) { return n.kind == Kind::kScalar && n.ShortTag() == yaml::kNullTag; }

// A copy of a patch value as it lands in the resource: directive keys and
// null values dropped (null means "remove", and there is nothing to remove).
NodePtr Clean(const Node& patch) {
  // The copy comes first so that dropping entries leaves the patch untouched. Only mapping entries
  // are dropped, at every depth: {a: null, b: [null]} becomes {b: [null]}.
  NodePtr out = yaml::DeepCopy(patch);
  std::function<void(Node&)> clean = [&](Node& n) {
    if (n.kind == Kind::kMapping) {
      std::vector<NodePtr> kept;
      for (size_t i = 0; i + 1 < n.content.size(); i += 2) {
        if (n.content[i]->value.starts_with('$') || IsNull(*n.content[i + 1])) continue;
        kept.push_back(n.content[i]);
        kept.push_back(n.content[i + 1]);
      }
      n.content = std::move(kept);
    }
    for (const auto& c : n.content) clean(*c);
  };
  clean(*out);
  return out;
}

// A value that replaces another keeps the comments around it, unless it
// brings its own: a patch read from JSON has none, and a manifest's
// "- name: app  # the app" stays commented when the patch sets that name.
void KeepComments(const Node& old, Node& replacement) {
  // A single comment of its own is enough to shut out all the old ones; the two sets are not
  // mixed.
  if (!replacement.head_comment.empty() || !replacement.line_comment.empty() || !replacement.foot_comment.empty()) {
    return;
  }
  replacement.head_comment = old.head_comment;
  replacement.line_comment = old.line_comment;
  replacement.foot_comment = old.foot_comment;
}

std::string_view Directive(const Node& mapping) { return FieldString(mapping, "$patch"); }

class Merger {
 public:
  explicit Merger(const MergeOptions& options) : options_(options) {}

  // Returns dest itself when it was edited in place, or else a new node. Callers compare the
  // pointers to tell which, and carry comments over only to a new node.
  core::Result<NodePtr> Value(NodePtr dest, const Node& patch, const kube::PatchSchema& schema, int depth) {
    if (depth > 1000) return core::Fail("patch nests too deeply");
    if (patch.kind == Kind::kMapping && dest && dest->kind == Kind::kMapping) {
      if (auto err = Mapping(*dest, patch, schema, depth)) return core::Fail(err);
      return dest;
    }
    if (patch.kind == Kind::kSequence && dest && dest->kind == Kind::kSequence && schema.MergesList()) {
      if (auto err = List(*dest, patch, schema, depth)) return core::Fail(err);
      return dest;
    }
    if (patch.kind == Kind::kMapping) {
      std::string_view d = Directive(patch);
      // A delete aimed at something that is not a mapping, or at nothing, gives an empty mapping.
      if (d == "delete") return yaml::MakeMapping();
    }
    return Clean(patch);
  }

 private:
  core::Status Mapping(Node& dest, const Node& patch, const kube::PatchSchema& schema, int depth) {
    std::string_view directive = Directive(patch);
    // Delete empties the mapping but leaves its key in the parent: spec: {$patch: delete} gives
    // spec: {}.
    if (directive == "delete") {
      dest.content.clear();
      return {};
    }
    if (directive == "replace") {
      NodePtr replaced = Clean(patch);
      dest.content = std::move(replaced->content);
      return {};
    }
    if (!directive.empty()) return core::New(fmt::format("unknown patch type found: {}", directive));
    for (size_t i = 0; i + 1 < patch.content.size(); i += 2) {
      const std::string& key = patch.content[i]->value;
      const Node& value = *patch.content[i + 1];
      if (key.starts_with("$deleteFromPrimitiveList/")) {
        // 25 is the length of the prefix with its slash, so what remains is the name of the list
        // field beside it. A field that is absent or not a list is passed over.
        Node* list = Field(dest, std::string_view(key).substr(25));
        if (list != nullptr && list->kind == Kind::kSequence && value.kind == Kind::kSequence) {
          yaml::erase_if(list->content, [&](const NodePtr& item) {
            for (const auto& gone : value.content) {
              if (item->kind == Kind::kScalar && item->value == gone->value) return true;
            }
            return false;
          });
        }
        continue;
      }
      if (key.starts_with('$')) continue;
      if (IsNull(value)) {
        RemoveField(dest, key);
        continue;
      }
      Node* existing = Field(dest, key);
      const kube::PatchSchema& field = schema.Field(key);
      if (existing == nullptr) {
        if (auto err = SetField(dest, key, Clean(value))) return err;
        continue;
      }
      // Field gives a bare pointer, while Value takes and returns shared ones, so the shared
      // handle is fetched from the content.
      NodePtr slot;
      for (size_t j = 0; j + 1 < dest.content.size(); j += 2) {
        if (dest.content[j]->value == key) slot = dest.content[j + 1];
      }
      auto merged = Value(slot, value, field, depth + 1);
      if (!merged) return merged.error();
      if (slot && *merged != slot) KeepComments(*slot, **merged);
      if (auto err = SetField(dest, key, std::move(*merged))) return err;
    }
    return {};
  }

  core::Status List(Node& dest, const Node& patch, const kube::PatchSchema& schema, int depth) {
    std::string_view key = schema.merge_key();
    // New elements wait here until the loop is done, so patch items are matched only against the
    // resource's own elements, and the new ones go in as one block in patch order.
    Nodes added;
    for (const auto& item : patch.content) {
      // This pass runs before any element is merged. Two content entries mean one key and its
      // value, so only an element holding nothing but the directive replaces the whole list.
      if (!item->content.empty() && item->kind == Kind::kMapping && Directive(*item) == "replace" &&
          item->content.size() == 2) {
        // [{"$patch": "replace"}, ...]: the rest of the patch list replaces the list.
        dest.content.clear();
        for (const auto& other : patch.content) {
          if (other.get() != item.get()) dest.content.push_back(Clean(*other));
        }
        return {};
      }
    }
    for (const auto& item : patch.content) {
      // Without a key, scalars join as a set: [a, b] patched with [b, c] gains only c. An item
      // that is not a scalar is added.
      if (key.empty() || item->kind != Kind::kMapping) {
        bool present = false;
        for (const auto& have : dest.content) {
          if (have->kind == Kind::kScalar && item->kind == Kind::kScalar && have->value == item->value) present = true;
        }
        if (!present) added.push_back(Clean(*item));
        continue;
      }
      const Node* want = Field(*item, key);
      if (want == nullptr) {
        return core::New(
            fmt::format("map: {} does not contain declared merge key: {}", ToJSON(*item).value_or("{}"), key));
      }
      yaml::NodeRef* match = nullptr;
      for (yaml::NodeRef& have : dest.content) {
        const Node* got = Field(*have, key);
        if (got != nullptr && got->kind == Kind::kScalar && got->value == want->value) {
          match = &have;
          break;
        }
      }
      // Settled before the case of no match; otherwise deleting an element that is already gone
      // would add it.
      if (Directive(*item) == "delete") {
        if (match != nullptr) dest.content.erase(dest.content.begin() + (match - dest.content.data()));
        continue;
      }
      if (match == nullptr) {
        added.push_back(Clean(*item));
        continue;
      }
      // The list's schema also describes the fields of its elements, so it is passed on as it is.
      auto merged = Value(*match, *item, schema, depth + 1);
      if (!merged) return merged.error();
      if (merged->get() != match->get()) KeepComments(**match, **merged);
      *match = std::move(*merged);
    }
    // With [a, b] and a patch of [b, c], prepending gives [c, a, b] and appending gives [a, b, c].
    if (options_.prepend) {
      dest.content.insert(dest.content.begin(), added.begin(), added.end());
    } else {
      dest.content.insert(dest.content.end(), added.begin(), added.end());
    }
    return {};
  }

  // Held by reference, so the options must outlive the merger, as they do within Merge.
  const MergeOptions& options_;
};

}  // namespace

core::Result<NodePtr> Merge(NodePtr dest, const Node& patch, const MergeOptions& options) {
  const kube::PatchSchema* schema = options.schema;
  // The kind is read from the resource, so a patch need not state its own.
  if (schema == nullptr) {
    schema = &kube::PatchSchema::Empty();
    if (dest && dest->kind == Kind::kMapping) {
      schema = &kube::PatchSchema::ForKind(
          kube::FromAPIVersionAndKind(FieldString(*dest, "apiVersion"), FieldString(*dest, "kind")));
    }
  }
  Merger merger(options);
  return merger.Value(std::move(dest), patch, *schema, 0);
}

}  // namespace platform::kyaml
