/*
 * Reads YAML text into the root nodes of its resources and writes such nodes back. ReadStream
 * skips empty documents and, as the options ask, charges the budget, replaces aliases, charges
 * what they added, unpacks a List and annotates the resources, in that order. The number of
 * results so far serves as the index, and one alias allowance covers the whole stream. WriteStream
 * can leave out the reader annotations by way of copies, so the nodes passed in stay as they are.
 */
#include "platform/kyaml/stream.h"

#include <fmt/format.h>

#include <span>
#include <unordered_set>

#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace platform::kyaml {

using yaml::Kind;

// Adding and reading the total are one atomic step, so threads charging at once each see their own
// sum. A refused charge is not given back: with limit 100 and 90 used, charging 20 fails at 110,
// and so does charging 1 after it.
core::Status NodeBudget::Charge(size_t n) {
  size_t after = used_.fetch_add(n) + n;
  if (after > limit_) {
    return core::New(fmt::format("resources exceed the limit of {} YAML nodes per run", limit_));
  }
  return {};
}

size_t CountNodes(const Node& node) {
  size_t n = 1;
  for (const auto& child : node.content) n += CountNodes(*child);
  return n;
}

namespace {

struct AliasExpander {
  size_t limit;
  size_t added = 0;
  std::unordered_set<const Node*> active;

  // slot is a NodePtr or a child in a node's content.
  template <class Slot>
  core::Status Expand(Slot& slot, int depth) {
    if (depth > 10000) return core::New("yaml: document nests too deeply");
    Node& node = *slot;
    if (node.kind == Kind::kAlias) {
      const Node* target = node.alias;
      if (target == nullptr) return core::New(fmt::format("yaml: unknown anchor '{}' referenced", node.value));
      if (active.contains(target)) {
        return core::New(fmt::format("yaml: anchor '{}' value contains itself", node.value));
      }
      size_t size = CountNodes(*target);
      // Checked before the copy is made. The inner min keeps the subtraction from wrapping: with
      // limit 10 and 7 added, a target of 3 nodes still fits and one of 4 does not.
      if (size > limit - std::min(limit, added)) {
        return core::New(fmt::format("yaml: aliases expand beyond {} nodes", limit));
      }
      added += size;
      // Marks target itself, as the walk goes on in the copy, whose nodes have other addresses.
      active.insert(target);
      NodePtr copy = yaml::DeepCopy(*target);
      copy->head_comment = node.head_comment;
      copy->line_comment = node.line_comment;
      copy->foot_comment = node.foot_comment;
      core::Status err = Expand(copy, depth + 1);
      active.erase(target);
      if (err) return err;
      // This may free the alias node that node refers to, so its comments were copied before.
      slot = std::move(copy);
      slot->anchor.clear();
      return {};
    }
    active.insert(&node);
    for (yaml::NodeRef& child : node.content) {
      if (auto err = Expand(child, depth + 1)) {
        active.erase(&node);
        return err;
      }
    }
    active.erase(&node);
    // Only the name goes; aliases further on reach this node by pointer and can still be expanded.
    node.anchor.clear();
    return {};
  }
};

bool IsEmptyDocument(const Node& doc) {
  if (doc.kind != Kind::kDocument) return false;
  if (doc.content.empty()) return true;
  const Node& root = *doc.content[0];
  // A null with no text is an empty document, but one written as null or ~ has text and is kept.
  return root.kind == Kind::kScalar && root.ShortTag() == yaml::kNullTag && root.value.empty();
}

}  // namespace

core::Status ExpandAliases(NodePtr& node, size_t limit) {
  AliasExpander expander{.limit = limit};
  return expander.Expand(node, 0);
}

core::Result<Nodes> ReadStream(std::string_view text, const StreamOptions& options) {
  yaml::Reader reader(text, {.comments = options.comments});
  // A fault of the text, anywhere in it, comes before what is found in its
  // documents.
  auto fail = [&reader](core::Error err) {
    if (auto bad = yaml::internal::ReadRest(reader)) return core::Fail(bad);
    return core::Fail(std::move(err));
  };
  Nodes out;
  size_t alias_room = options.max_alias_nodes;
  while (true) {
    auto doc = reader.Next();
    if (!doc) return core::Fail(doc.error());
    if (*doc == nullptr) break;
    if (IsEmptyDocument(**doc)) continue;
    NodePtr root = (*doc)->content[0];
    // Only the root is kept, so a comment held by the document node would be lost with it.
    if (root->head_comment.empty()) root->head_comment = (*doc)->head_comment;
    if (options.budget != nullptr) {
      if (auto err = options.budget->Charge(CountNodes(*root))) return fail(err);
    }
    if (options.expand_aliases) {
      AliasExpander expander{.limit = alias_room};
      if (auto err = expander.Expand(root, 0)) return fail(err);
      alias_room -= expander.added;
      if (options.budget != nullptr && expander.added > 0) {
        if (auto err = options.budget->Charge(expander.added)) return fail(err);
      }
    }
    Nodes items;
    const Node* list_items = nullptr;
    if (options.unwrap_lists && root->kind == Kind::kMapping && FieldString(*root, "kind") == "List") {
      list_items = Field(*root, "items");
    }
    if (list_items != nullptr && list_items->kind == Kind::kSequence) {
      for (const auto& item : list_items->content) {
        if (item->kind != Kind::kMapping) {
          return fail(core::New(fmt::format("yaml: line {}: a List item must be a mapping, not a {}", item->line,
                                            item->ShortTag() == yaml::kNullTag ? "null" : yaml::KindName(item->kind))));
        }
        items.push_back(item);
      }
    } else if (list_items == nullptr || list_items->ShortTag() != yaml::kNullTag) {
      // A List whose items is null yields nothing, while one without items stays as a resource of
      // its own.
      items.push_back(root);
    }
    for (NodePtr& item : items) {
      if (item->kind == Kind::kMapping) {
        // The keys are set on every resource of a run: their nodes point to
        // one text each.
        static const yaml::StaticText kKeys[] = {
            yaml::StaticText(kLegacyPathAnnotation), yaml::StaticText(kPathAnnotation),
            yaml::StaticText(kLegacyIndexAnnotation), yaml::StaticText(kIndexAnnotation)};
        std::string index = options.index_annotations ? std::to_string(out.size()) : std::string();
        const AnnotationValue values[] = {
            {kKeys[0], options.path}, {kKeys[1], options.path}, {kKeys[2], index}, {kKeys[3], index}};
        // values holds the path pair, then the index pair, and the span picks a stretch of it:
        // path alone is slots 0 and 1, index alone 2 and 3. With neither the span is empty, and
        // SetAnnotations then adds no metadata.
        std::span<const AnnotationValue> set(options.path.empty() ? values + 2 : values,
                                             options.index_annotations ? values + 4 : values + 2);
        if (auto err = SetAnnotations(*item, set)) return fail(err);
      }
      out.push_back(std::move(item));
    }
  }
  return out;
}

std::string WriteStream(const Nodes& nodes, const StreamWriteOptions& options) {
  static constexpr std::string_view kReaderKeys[] = {kPathAnnotation, kLegacyPathAnnotation, kIndexAnnotation,
                                                     kLegacyIndexAnnotation};
  // Written as one stream, which the YAML writer writes on several threads
  // when it is long.
  if (!options.strip_reader_annotations) return yaml::WriteAll(nodes, {.indent_sequences = options.indent_sequences});
  // Keeps the trimmed copies alive until WriteAll returns.
  std::vector<NodePtr> stripped;
  stripped.reserve(nodes.size());
  for (const NodePtr& node : nodes)
    stripped.push_back(node->kind == Kind::kMapping ? WithoutAnnotations(node, kReaderKeys) : node);
  return yaml::WriteAll(stripped, {.indent_sequences = options.indent_sequences});
}

}  // namespace platform::kyaml
