/*
 * Builds, copies, moves and frees tree nodes and works out their tags. A node's tag, anchor,
 * comments and alias target hang on one word, so copying clones that word and moving hands it
 * over. Nodes made here start on the heap with one holder, and Dispose frees them when the last
 * hold goes. DeepCopy copies the tree first, then points its aliases at the copies.
 */
#include "platform/yaml/node.h"

#include <unordered_map>
#include <utility>

#include "platform/yaml/arena.h"
#include "platform/yaml/resolve.h"

namespace platform::yaml {
namespace {

constexpr std::string_view kLongPrefix = "tag:yaml.org,2002:";

struct Copier {
  std::unordered_map<const Node*, NodeRef> copies;
  std::vector<Node*> aliases;

  // The copy is recorded before its children are visited, so a node met again, even below itself,
  // gives the same copy and not another round of recursion.
  NodeRef Copy(const Node& from) {
    auto it = copies.find(&from);
    if (it != copies.end()) return it->second;
    NodeRef to = Shallow(from);
    copies.emplace(&from, to);
    Children(from, *to);
    return to;
  }

  NodeRef Shallow(const Node& from) {
    NodeRef to = internal::NewRef();
    to->kind = from.kind;
    to->style = from.style;
    to->value = from.value;
    // Takes tag, anchor, comments and alias target at once; the alias points at the original
    // target until Relink.
    to->alias.word = internal::ExtrasWord::Copy(from.alias.word);
    to->line = from.line;
    to->column = from.column;
    if (to->alias) aliases.push_back(to.get());
    return to;
  }

  void Children(const Node& from, Node& to) {
    to.content.reserve(from.content.size());
    // An empty child keeps its place, since keys and values are told apart by position.
    for (const NodeRef& child : from.content) to.content.push_back(child ? Copy(*child) : NodeRef());
  }

  // Has to wait for the whole tree, as a target may be copied after its alias.
  void Relink() {
    for (Node* a : aliases) {
      auto it = copies.find(a->alias);
      if (it != copies.end()) a->alias = it->second.get();
    }
  }
};

}  // namespace

// home_ and holders_ keep their defaults, since the new node has its own storage and no counted
// holders.
Node::Node(const Node& o)
    : value(o.value), content(o.content), line(o.line), column(o.column), kind(o.kind), style(o.style) {
  alias.word = internal::ExtrasWord::Copy(o.alias.word);
}

Node::Node(Node&& o) noexcept
    : value(std::move(o.value)),
      content(std::move(o.content)),
      line(o.line),
      column(o.column),
      kind(o.kind),
      style(o.style) {
  // Zeroing o's word keeps the two destructors from freeing the same Extras.
  alias.word = std::exchange(o.alias.word, 0);
}

Node& Node::operator=(const Node& o) {
  if (this != &o) {
    // The copy is complete before this node changes, so a failed allocation leaves it as it was.
    Node copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Node& Node::operator=(Node&& o) noexcept {
  if (this != &o) {
    // o may be owned by this node's children, which the assignment
    // releases: everything is taken from it first.
    Node fresh(std::move(o));
    value = std::move(fresh.value);
    content = std::move(fresh.content);
    line = fresh.line;
    column = fresh.column;
    kind = fresh.kind;
    style = fresh.style;
    // The old Extras go to fresh, whose destructor frees them.
    std::swap(alias.word, fresh.alias.word);
  }
  return *this;
}

std::string LongTag(std::string_view tag) {
  if (tag.starts_with("!!")) return std::string(kLongPrefix) + std::string(tag.substr(2));
  return std::string(tag);
}

std::string ShortTag(std::string_view tag) {
  if (tag.starts_with(kLongPrefix)) return "!!" + std::string(tag.substr(kLongPrefix.size()));
  return std::string(tag);
}

std::string Node::ShortTag() const {
  if (tag.empty() || tag == "!") {
    switch (kind) {
      case Kind::kMapping: return std::string(kMapTag);
      case Kind::kSequence: return std::string(kSeqTag);
      case Kind::kAlias: return alias ? alias->ShortTag() : std::string();
      case Kind::kScalar:
        // A quoted or block scalar, or one tagged "!", is a string whatever its text; a plain 12
        // goes on to ResolvePlain.
        if (style & (kDoubleQuotedStyle | kSingleQuotedStyle | kLiteralStyle | kFoldedStyle) || tag == "!")
          return std::string(kStrTag);
        return std::string(ResolvePlain(value).tag);
      case Kind::kDocument: return std::string();
    }
  }
  return platform::yaml::ShortTag(tag);
}

std::string Node::LongTag() const { return platform::yaml::LongTag(ShortTag()); }

bool Node::IsZero() const {
  return kind == Kind::kScalar && style == 0 && tag.empty() && value.empty() && anchor.empty() && alias == nullptr &&
         content.empty() && head_comment.empty() && line_comment.empty() && foot_comment.empty() && line == 0 &&
         column == 0;
}

void Node::SetString(std::string text) {
  kind = Kind::kScalar;
  // The explicit tag keeps text such as 12 a string though its style is plain.
  tag = std::string(kStrTag);
  style = text.find('\n') != std::string::npos ? kLiteralStyle : 0;
  value = std::move(text);
}

namespace internal {

namespace {
// The tags with codes of their own, by code; 0 is no tag.
constexpr std::string_view kCodedTags[] = {"",      kStrTag, kIntTag,       kBoolTag,   kNullTag, kFloatTag,
                                           kMapTag, kSeqTag, kTimestampTag, kBinaryTag, kMergeTag};
// A code is an index into the table and must stay below kOwnTag, 15; with eleven entries the last
// is 10.
static_assert(std::size(kCodedTags) <= ExtrasWord::kOwnTag);
}  // namespace

uint8_t ExtrasWord::TagCode(std::string_view tag) {
  if (tag.empty()) return 0;
  if (!tag.starts_with("!!")) return kOwnTag;
  for (uint8_t code = 1; code < std::size(kCodedTags); code++)
    if (kCodedTags[code] == tag) return code;
  return kOwnTag;
}

std::string_view ExtrasWord::TagOf(uint8_t code) { return code < std::size(kCodedTags) ? kCodedTags[code] : ""; }

NodeRef NewRef() {
  auto* n = new Node;
  n->home_ = Node::kOnHeap;
  // This one hold belongs to the NodeRef returned; relaxed order will do, as no other thread knows
  // the node yet.
  n->holders_.store(1, std::memory_order_relaxed);
  return NodeRef::Adopt(n);
}

NodePtr NewNode() { return NewRef(); }

}  // namespace internal

void Node::Dispose(Node* n) noexcept {
  if (n->home_ == kOnHeap) {
    delete n;
  } else {
    // What is left is in an arena: NodeRef keeps nodes from elsewhere behind a NodePtr and does
    // not count their holders.
    Arena::Dispose(n);
  }
}

NodePtr MakeScalar(std::string value, std::string tag, uint8_t style) {
  NodePtr n = internal::NewNode();
  n->kind = Kind::kScalar;
  n->value = std::move(value);
  n->tag = std::move(tag);
  n->style = style;
  return n;
}

NodePtr MakeMapping(uint8_t style) {
  NodePtr n = internal::NewNode();
  n->kind = Kind::kMapping;
  n->tag = std::string(kMapTag);
  n->style = style;
  return n;
}

NodePtr MakeSequence(uint8_t style) {
  NodePtr n = internal::NewNode();
  n->kind = Kind::kSequence;
  n->tag = std::string(kSeqTag);
  n->style = style;
  return n;
}

NodePtr MakeDocument(NodePtr root) {
  NodePtr n = internal::NewNode();
  n->kind = Kind::kDocument;
  if (root) n->content.push_back(std::move(root));
  return n;
}

NodePtr DeepCopy(const Node& node) {
  Copier c;
  NodeRef to = c.Shallow(node);
  // The root is recorded too, so an alias to it from within the tree is relinked to its copy.
  c.copies.emplace(&node, to);
  c.Children(node, *to);
  c.Relink();
  return to;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kDocument: return "document";
    case Kind::kSequence: return "sequence";
    case Kind::kMapping: return "mapping";
    case Kind::kScalar: return "scalar";
    case Kind::kAlias: return "alias";
  }
  return "unknown";
}

}  // namespace platform::yaml
