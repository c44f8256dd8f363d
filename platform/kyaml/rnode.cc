/*
 * Reads and edits the node tree of one resource and writes it as JSON. A mapping is a flat list of
 * alternating key and value nodes, so field access is a scan in steps of two that takes the first
 * match. The metadata and annotation functions build on those field helpers and change nodes in
 * place, while WithoutAnnotations copies the mappings it changes. The JSON writer keeps its open
 * collections on its own stack and follows aliases, which the field helpers do not.
 */
#include "platform/kyaml/rnode.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <unordered_set>
#include <vector>

#include "platform/json/writer.h"
#include "platform/yaml/resolve.h"

namespace platform::kyaml {

using yaml::Kind;

const core::Error kErrMissingMetadata = core::New("missing Resource metadata");

// Folds the texts in a fixed order, mixing in shifts of the running seed, so name and namespace
// swapped generally hash apart. It must not cover a field that operator== ignores, or equal ids
// could hash differently.
size_t ResourceIdHash::operator()(const ResourceId& id) const noexcept {
  std::hash<std::string> h;
  size_t seed = h(id.api_version);
  for (const std::string* s : {&id.kind, &id.name, &id.namespace_}) {
    seed ^= h(*s) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

// Compares the key's text alone, so with a duplicate key the first entry counts and the later ones
// stay hidden. The pointer is borrowed from the mapping: it can dangle once the entry is replaced
// or removed.
Node* Field(const Node& mapping, std::string_view key) {
  if (mapping.kind != Kind::kMapping) return nullptr;
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    if (mapping.content[i]->value == key) return mapping.content[i + 1].get();
  }
  return nullptr;
}

// The view points into the node's own text and is good only while that node lives unchanged. A
// null scalar gives whatever text it holds.
std::string_view FieldString(const Node& mapping, std::string_view key) {
  const Node* n = Field(mapping, key);
  if (n == nullptr || n->kind != Kind::kScalar) return {};
  return n->value;
}

core::Status SetField(Node& mapping, std::string_view key, NodePtr value) {
  if (mapping.kind != Kind::kMapping) {
    return core::New(fmt::format("cannot set field {} of a {}", key, yaml::KindName(mapping.kind)));
  }
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    if (mapping.content[i]->value == key) {
      mapping.content[i + 1] = std::move(value);
      return {};
    }
  }
  mapping.content.push_back(String(std::string(key)));
  mapping.content.push_back(std::move(value));
  return {};
}

bool RemoveField(Node& mapping, std::string_view key) {
  if (mapping.kind != Kind::kMapping) return false;
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    if (mapping.content[i]->value == key) {
      // Key and value go together, which keeps the list in pairs. Only the first match goes: with
      // a, b, a, removing a leaves b, a, and Field then finds the second a.
      mapping.content.erase(mapping.content.begin() + static_cast<std::ptrdiff_t>(i),
                            mapping.content.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return true;
    }
  }
  return false;
}

core::Result<Node*> EnsureMapping(Node& mapping, std::string_view key) {
  if (mapping.kind != Kind::kMapping) {
    return core::Fail(fmt::format("cannot set field {} of a {}", key, yaml::KindName(mapping.kind)));
  }
  Node* existing = Field(mapping, key);
  if (existing != nullptr && existing->kind == Kind::kMapping) return existing;
  // A null value counts as absent and is replaced, so "metadata:" with nothing after it can still
  // take annotations; any other non-mapping is refused rather than overwritten.
  if (existing != nullptr && existing->ShortTag() != yaml::kNullTag) {
    return core::Fail(fmt::format("field {} is a {}, not a mapping", key, yaml::KindName(existing->kind)));
  }
  NodePtr created = yaml::MakeMapping();
  // Taken before the move, which leaves created empty; the node itself stays where it is, and the
  // mapping keeps it alive for the caller.
  Node* raw = created.get();
  if (auto err = SetField(mapping, key, std::move(created))) return core::Fail(err);
  return raw;
}

NodePtr String(std::string text) {
  auto n = yaml::MakeScalar({}, {});
  n->SetString(std::move(text));
  return n;
}

namespace {

// Checks the shape even when out is null, which is how GetMeta gives the same errors without
// copying. Scalars are taken by their text, so an unquoted 8080 arrives as "8080". A key that
// occurs twice ends with its last value, whereas Field takes the first.
core::Status ReadStringMap(const Node* n, std::string_view what, StringMap* out) {
  if (n == nullptr || n->ShortTag() == yaml::kNullTag) return {};
  if (n->kind != Kind::kMapping) return core::New(fmt::format("metadata.{} is not a mapping", what));
  for (size_t i = 0; i + 1 < n->content.size(); i += 2) {
    const Node& v = *n->content[i + 1];
    if (v.kind != Kind::kScalar) {
      return core::New(fmt::format("metadata.{}.{} is not a string", what, n->content[i]->value));
    }
    if (out != nullptr) (*out)[n->content[i]->value] = v.value;
  }
  return {};
}

core::Status ReadScalar(const Node& root, std::string_view key, std::string_view where, std::string& out) {
  const Node* n = Field(root, key);
  if (n == nullptr) return {};
  if (n->kind != Kind::kScalar) return core::New(fmt::format("{}{} is not a string", where, key));
  if (n->ShortTag() != yaml::kNullTag) out = n->value;
  return {};
}

}  // namespace

core::Result<ResourceMeta> GetMeta(const Node& node, bool maps) {
  if (node.kind != Kind::kMapping) return core::Fail(kErrMissingMetadata);
  const Node* metadata = Field(node, "metadata");
  // Presence is what counts, not content: a mapping with just "kind:" and no value gets past this
  // and yields an empty kind.
  if (metadata == nullptr && Field(node, "apiVersion") == nullptr && Field(node, "kind") == nullptr) {
    return core::Fail(kErrMissingMetadata);
  }
  ResourceMeta meta;
  if (auto err = ReadScalar(node, "apiVersion", "", meta.api_version)) return core::Fail(err);
  if (auto err = ReadScalar(node, "kind", "", meta.kind)) return core::Fail(err);
  if (metadata != nullptr && metadata->ShortTag() != yaml::kNullTag) {
    if (metadata->kind != Kind::kMapping) return core::Fail("metadata is not a mapping");
    if (auto err = ReadScalar(*metadata, "name", "metadata.", meta.name)) return core::Fail(err);
    if (auto err = ReadScalar(*metadata, "namespace", "metadata.", meta.namespace_)) return core::Fail(err);
    if (auto err = ReadStringMap(Field(*metadata, "labels"), "labels", maps ? &meta.labels : nullptr)) {
      return core::Fail(err);
    }
    if (auto err = ReadStringMap(Field(*metadata, "annotations"), "annotations", maps ? &meta.annotations : nullptr)) {
      return core::Fail(err);
    }
  }
  return meta;
}

ResourceId IdOf(const ResourceMeta& meta) { return {meta.api_version, meta.kind, meta.name, meta.namespace_}; }

// Cuts at every slash first and then joins bracketed steps again. "a/[name=x/y]/b" is cut into a,
// [name=x, y], b and comes out as a, [name=x/y], b; "[x/y]" comes out as x/y. An empty path gives
// one empty step, not none.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> raw;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    raw.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < raw.size(); i++) {
    const std::string& s = raw[i];
    if (s.starts_with('[') && !s.ends_with(']')) {
      size_t j = i + 1;
      while (j < raw.size() && !raw[j].ends_with(']')) j++;
      if (j < raw.size()) {
        std::string joined = s;
        for (size_t k = i + 1; k <= j; k++) joined += "/" + raw[k];
        if (joined.find('=') == std::string::npos) joined = joined.substr(1, joined.size() - 2);
        out.push_back(std::move(joined));
        // The loop's increment then moves on to the step after the closing one, so joined pieces
        // are not given out twice.
        i = j;
        continue;
      }
    }
    out.push_back(s);
  }
  return out;
}

// The kind of the current node decides how a step is read: on a list it is a selector or an index,
// elsewhere a key, so 0 on a mapping means the key "0". An empty path gives node itself.
Node* Lookup(const Node& node, std::span<const std::string> path) {
  const Node* cur = &node;
  for (const std::string& step : path) {
    if (cur->kind == Kind::kSequence) {
      if (step.size() >= 2 && step.front() == '[' && step.back() == ']') {
        std::string_view sel(step);
        sel = sel.substr(1, sel.size() - 2);
        size_t eq = sel.find('=');
        if (eq == std::string_view::npos) return nullptr;
        // Splits at the first "=", so the wanted value may hold more of them: [arg=a=b] looks for
        // field arg with the text a=b.
        std::string_view key = sel.substr(0, eq), want = sel.substr(eq + 1);
        const Node* found = nullptr;
        for (const auto& item : cur->content) {
          if (key.empty() ? (item->kind == Kind::kScalar && item->value == want) : ([&] {
                const Node* f = Field(*item, key);
                return f != nullptr && f->kind == Kind::kScalar && f->value == want;
              }())) {
            found = item.get();
            break;
          }
        }
        if (found == nullptr) return nullptr;
        cur = found;
        continue;
      }
      size_t index = 0;
      // Nine digits at most, so stoul cannot run out of range even where unsigned long has 32
      // bits, and the digits-only test keeps it from throwing on other text.
      if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos || step.size() > 9) return nullptr;
      index = std::stoul(step);
      if (index >= cur->content.size()) return nullptr;
      cur = cur->content[index].get();
      continue;
    }
    const Node* next = Field(*cur, step);
    if (next == nullptr) return nullptr;
    cur = next;
  }
  return const_cast<Node*>(cur);
}

std::string_view GetAnnotation(const Node& node, std::string_view key) {
  const Node* metadata = Field(node, "metadata");
  if (metadata == nullptr) return {};
  const Node* annotations = Field(*metadata, "annotations");
  if (annotations == nullptr) return {};
  return FieldString(*annotations, key);
}

// A failure leaves the node as it was: the second EnsureMapping can fail only when metadata was
// there before, because one created by the first holds no annotations yet.
core::Status SetAnnotation(Node& node, std::string_view key, std::string value) {
  auto metadata = EnsureMapping(node, "metadata");
  if (!metadata) return metadata.error();
  auto annotations = EnsureMapping(**metadata, "annotations");
  if (!annotations) return annotations.error();
  return SetField(**annotations, key, String(std::move(value)));
}

void RemoveAnnotation(Node& node, std::string_view key) {
  Node* metadata = Field(node, "metadata");
  if (metadata == nullptr) return;
  Node* annotations = Field(*metadata, "annotations");
  if (annotations != nullptr) RemoveField(*annotations, key);
}

void ClearEmptyAnnotations(Node& node) {
  Node* metadata = Field(node, "metadata");
  if (metadata == nullptr || metadata->kind != Kind::kMapping) return;
  Node* annotations = Field(*metadata, "annotations");
  if (annotations != nullptr && annotations->kind == Kind::kMapping && annotations->content.empty()) {
    RemoveField(*metadata, "annotations");
  }
  // Comes after the annotations step, which may have taken the last field. A metadata that was
  // empty to begin with goes too.
  if (metadata->content.empty()) RemoveField(node, "metadata");
}

void RemoveReaderAnnotations(Node& node) {
  for (std::string_view key : {kPathAnnotation, kLegacyPathAnnotation, kIndexAnnotation, kLegacyIndexAnnotation}) {
    RemoveAnnotation(node, key);
  }
  ClearEmptyAnnotations(node);
}

core::Status SetAnnotations(Node& node, std::span<const AnnotationValue> values) {
  // Returns before EnsureMapping, which would otherwise add empty metadata and annotations to a
  // node that gets no value.
  if (values.empty()) return {};
  auto metadata = EnsureMapping(node, "metadata");
  if (!metadata) return metadata.error();
  auto found = EnsureMapping(**metadata, "annotations");
  if (!found) return found.error();
  Node& annotations = **found;
  for (const AnnotationValue& v : values) {
    NodePtr value = String(std::string(v.value));
    bool set = false;
    // Scans again for each value, including pairs appended in this same call, so a key listed
    // twice in values ends as one entry with the later text.
    for (size_t i = 0; i + 1 < annotations.content.size(); i += 2) {
      if (annotations.content[i]->value == v.key.view()) {
        annotations.content[i + 1] = std::move(value);
        set = true;
        break;
      }
    }
    if (set) continue;
    NodePtr key = String({});
    key->value = v.key;
    annotations.content.push_back(std::move(key));
    annotations.content.push_back(std::move(value));
  }
  return {};
}

// Everything off the path from the root to the annotations is shared with node, and node itself
// may come back, so editing the result can change the original.
NodePtr WithoutAnnotations(const NodePtr& node, std::span<const std::string_view> keys) {
  // The first metadata and the first annotations under it, as lookups find
  // them; whether any of keys is there.
  if (node->kind != Kind::kMapping) return node;
  size_t meta_at = SIZE_MAX, annotations_at = SIZE_MAX;
  const auto& root = node->content;
  for (size_t i = 0; i + 1 < root.size(); i += 2) {
    if (root[i]->value == "metadata") {
      meta_at = i + 1;
      break;
    }
  }
  if (meta_at == SIZE_MAX || root[meta_at]->kind != Kind::kMapping) return node;
  const Node& metadata = *root[meta_at];
  for (size_t j = 0; j + 1 < metadata.content.size(); j += 2) {
    if (metadata.content[j]->value == "annotations") {
      annotations_at = j + 1;
      break;
    }
  }
  if (annotations_at == SIZE_MAX || metadata.content[annotations_at]->kind != Kind::kMapping) return node;
  const Node& annotations = *metadata.content[annotations_at];
  // Each key's first entry goes, as a removal of each key in turn takes it.
  std::vector<bool> drop(annotations.content.size() / 2);
  bool any = false;
  for (std::string_view k : keys) {
    for (size_t a = 0; a + 1 < annotations.content.size(); a += 2) {
      if (!drop[a / 2] && annotations.content[a]->value == k) {
        drop[a / 2] = any = true;
        break;
      }
    }
  }
  // An annotations mapping that was empty from the start therefore stays, unlike in
  // ClearEmptyAnnotations.
  if (!any) return node;
  // Only the root, metadata and annotation mappings are new; an empty
  // annotations goes, and then an empty metadata.
  auto trimmed = std::make_shared<Node>(annotations);
  // Runs from the back so that the positions still to come stay valid: with entries 0 and 2
  // marked, slots 4 and 5 go first, then 0 and 1.
  for (size_t e = drop.size(); e-- > 0;) {
    if (!drop[e]) continue;
    trimmed->content.erase(trimmed->content.begin() + static_cast<std::ptrdiff_t>(2 * e),
                           trimmed->content.begin() + static_cast<std::ptrdiff_t>(2 * e + 2));
  }
  auto meta = std::make_shared<Node>(metadata);
  if (trimmed->content.empty()) {
    meta->content.erase(meta->content.begin() + static_cast<std::ptrdiff_t>(annotations_at - 1),
                        meta->content.begin() + static_cast<std::ptrdiff_t>(annotations_at + 1));
  } else {
    meta->content[annotations_at] = std::move(trimmed);
  }
  auto copy = std::make_shared<Node>(*node);
  if (meta->content.empty()) {
    copy->content.erase(copy->content.begin() + static_cast<std::ptrdiff_t>(meta_at - 1),
                        copy->content.begin() + static_cast<std::ptrdiff_t>(meta_at + 1));
  } else {
    copy->content[meta_at] = std::move(meta);
  }
  return copy;
}

void ResetStyle(Node& node) {
  node.style = 0;
  for (const auto& child : node.content) ResetStyle(*child);
}

void StripComments(Node& node) {
  node.head_comment.clear();
  node.line_comment.clear();
  node.foot_comment.clear();
  for (const auto& child : node.content) StripComments(*child);
}

void Walk(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.content) Walk(*child, visit);
}

namespace {

// Start writes a scalar or empty collection at once, and for anything larger an opening bracket
// and a new entry on stack. Append works on the topmost entry, hands each child to Start, and
// closes the bracket when the entries run out. Aliases followed to reach a value stay marked until
// that value is complete.
struct JSONAppender {
  // Nodes written again in place of aliases, at most; like the stream
  // reader's cap, it keeps a small document of nested aliases from
  // writing gigabytes.
  static constexpr size_t kMaxAliasNodes = 100'000;

  // A collection being written: the next entry, and the aliases that led
  // to it, released when it is done.
  struct Open {
    const Node* node;
    size_t i;
    int level;
    size_t aliases;
  };

  std::string& out;
  std::string_view indent;
  std::unordered_set<const Node*> expanding = {};
  std::vector<const Node*> alias_chain = {};  // the anchored nodes being expanded
  size_t alias_nodes = 0;
  // The open collections, on a stack of their own rather than the call
  // stack: the reader accepts nesting thousands of levels deep, and output
  // may wrap a document in more (a List's items). Aliases cannot nest
  // without bound either: they count against kMaxAliasNodes.
  std::vector<Open> stack = {};

  void Newline(int level) {
    if (indent.empty()) return;
    out += '\n';
    for (int i = 0; i < level; i++) out += indent;
  }

  void Release(size_t aliases) {
    for (; aliases > 0; aliases--) {
      expanding.erase(alias_chain.back());
      alias_chain.pop_back();
    }
  }

  core::Status Append(const Node& root) {
    if (auto err = Start(&root, 0)) return err;
    while (!stack.empty()) {
      Open& f = stack.back();
      const Node& n = *f.node;
      bool map = n.kind == Kind::kMapping;
      // A mapping needs two slots for an entry, so a last key with no value is left out; Start
      // applies the same bound when it decides whether a mapping is empty.
      if (map ? f.i + 1 >= n.content.size() : f.i >= n.content.size()) {
        Newline(f.level);
        out += map ? '}' : ']';
        Release(f.aliases);
        stack.pop_back();
        continue;
      }
      if (f.i > 0) out += ',';
      Newline(f.level + 1);
      const Node* child = n.content[f.i].get();
      if (map) {
        json::AppendString(out, child->value);
        out += indent.empty() ? ":" : ": ";
        child = n.content[f.i + 1].get();
      }
      // Moves past the entry while f is still valid; once a nested collection is closed, the loop
      // takes up this one at the next entry.
      f.i += map ? 2 : 1;
      int level = f.level + 1;
      // Start may open a collection, moving the stack and f with it.
      if (auto err = Start(child, level)) return err;
    }
    return {};
  }

  // Writes a scalar or an empty collection whole; opens any other
  // collection, for Append to fill.
  core::Status Start(const Node* node, int level) {
    size_t aliases = 0;
    for (;;) {
      // The first alias is met with the chain still empty and costs nothing; its target and the
      // values below it count, so an alias to a list of three scalars costs 4.
      if (!alias_chain.empty() && ++alias_nodes > kMaxAliasNodes) {
        return core::New(fmt::format("yaml: aliases expand beyond {} nodes", kMaxAliasNodes));
      }
      if (node->kind == Kind::kDocument) {
        if (node->content.empty()) {
          out += "null";
          Release(aliases);
          return {};
        }
        node = node->content[0].get();
        continue;
      }
      if (node->kind != Kind::kAlias) break;
      if (node->alias == nullptr) return core::New(fmt::format("unknown anchor '{}' referenced", node->value));
      // A node already being expanded means a cycle. With a list anchored a that holds *a, the
      // first *a is expanded and the second one met inside it fails. Using an anchor twice side by
      // side is fine, as Release has unmarked it in between.
      if (!expanding.insert(node->alias).second) {
        return core::New(fmt::format("yaml: anchor '{}' value contains itself", node->value));
      }
      alias_chain.push_back(node->alias);
      aliases++;
      node = node->alias;
    }
    switch (node->kind) {
      case Kind::kMapping:
      case Kind::kSequence: {
        bool map = node->kind == Kind::kMapping;
        if (map ? node->content.size() < 2 : node->content.empty()) {
          out += map ? "{}" : "[]";
          break;
        }
        out += map ? '{' : '[';
        // The marks go with the collection and are released when Append closes it, hence the
        // return before the Release below.
        stack.push_back(Open{node, 0, level, aliases});
        return {};
      }
      case Kind::kScalar: AppendScalar(*node); break;
      default: break;
    }
    Release(aliases);
    return {};
  }

  void AppendScalar(const Node& node) {
    std::string tag = node.ShortTag();
    if (tag == yaml::kNullTag) {
      out += "null";
    } else if (tag == yaml::kBoolTag) {
      out += yaml::ResolvePlain(node.value).bool_value ? "true" : "false";
    } else if (tag == yaml::kIntTag) {
      // The parsed number is written instead of the text, because forms such as 0x1F are not JSON:
      // that one comes out as 31. Text that does not read as an integer despite its tag is written
      // as a string.
      yaml::Resolved r = yaml::ResolvePlain(node.value);
      if (r.tag != yaml::kIntTag) {
        json::AppendString(out, node.value);
      } else if (r.is_unsigned) {
        out += std::to_string(r.uint_value);
      } else {
        out += std::to_string(r.int_value);
      }
    } else if (tag == yaml::kFloatTag) {
      yaml::Resolved r = yaml::ResolvePlain(node.value);
      // JSON has no NaN or infinity, so those keep their YAML text as a string. NaN is the one
      // value unequal to itself, which the second test uses.
      if (r.tag != yaml::kFloatTag || r.float_value != r.float_value ||
          r.float_value == std::numeric_limits<double>::infinity() ||
          r.float_value == -std::numeric_limits<double>::infinity()) {
        json::AppendString(out, node.value);
      } else {
        out += fmt::format("{}", r.float_value);
      }
    } else {
      json::AppendString(out, node.value);
    }
  }
};

}  // namespace

// On failure out keeps what was written up to that point; ToJSON works on a string of its own and
// drops it.
core::Status AppendJSON(std::string& out, const Node& node, std::string_view indent) {
  return JSONAppender{out, indent}.Append(node);
}

core::Result<std::string> ToJSON(const Node& node, std::string_view indent) {
  std::string out;
  if (auto err = AppendJSON(out, node, indent)) return core::Fail(err);
  return out;
}

}  // namespace platform::kyaml
