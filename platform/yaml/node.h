// The YAML node tree: what a reader produces and a writer consumes.
//
// A Node keeps everything a person wrote that carries meaning for a rewrite:
// kind, style, tag, value, anchor, alias target, children, and the head, line
// and foot comments around it, with its position in the source. Documents
// hold their root as their single child; mappings hold keys and values
// alternately. Tools that patch configuration files in place edit this tree
// and write it back, so the user's comments and key order survive.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaml/node_list.h"
#include "platform/yaml/text.h"

namespace platform::yaml {

enum class Kind : uint8_t {
  kDocument = 1,
  kSequence = 2,
  kMapping = 4,
  kScalar = 8,
  kAlias = 16,
};

// Presentation styles; several may be combined (a tagged flow mapping).
enum Style : uint8_t {
  kTaggedStyle = 1,
  kDoubleQuotedStyle = 2,
  kSingleQuotedStyle = 4,
  kLiteralStyle = 8,
  kFoldedStyle = 16,
  kFlowStyle = 32,
};

// Short forms of the core schema's tags.
inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kTimestampTag = "!!timestamp";
inline constexpr std::string_view kSeqTag = "!!seq";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kBinaryTag = "!!binary";
inline constexpr std::string_view kMergeTag = "!!merge";

struct Node;
using NodePtr = std::shared_ptr<Node>;

namespace internal {

// The deleter of the NodePtrs handed out for nodes that count their
// holders: it lets go of one hold.
struct Unhold {
  void operator()(Node* n) const noexcept;
};

// A node on the heap that counts its holders, as Make* make them.
NodePtr NewNode();
NodeRef NewRef();

// What few nodes have: an anchor, comments, an alias target, a tag that is
// not one of the core schema's. Kept out of line, made on the first write.
struct alignas(16) Extras {
  Text anchor;
  Text head_comment;
  Text line_comment;
  Text foot_comment;
  Text tag;
  Node* alias = nullptr;
};

// The word a node keeps its Extras in: a pointer to them (or null) with the
// code of the node's tag in its low bits, which the Extras' alignment
// leaves free. Nearly every tag is one of a few, so the tag takes no room
// of its own.
class ExtrasWord {
 public:
  static constexpr uintptr_t kCodeBits = 15;
  static constexpr uint8_t kOwnTag = 15;  // the tag is in the Extras

  static Extras* Of(uintptr_t word) { return reinterpret_cast<Extras*>(word & ~kCodeBits); }
  static uint8_t CodeOf(uintptr_t word) { return uint8_t(word & kCodeBits); }
  // The Extras of word, made if there are none yet.
  static Extras* Make(uintptr_t& word) {
    if (!Of(word)) word |= reinterpret_cast<uintptr_t>(new Extras);
    return Of(word);
  }
  // A copy of word with Extras of its own.
  static uintptr_t Copy(uintptr_t word) {
    Extras* e = Of(word);
    return CodeOf(word) | (e ? reinterpret_cast<uintptr_t>(new Extras(*e)) : 0);
  }
  static void Free(uintptr_t word) { delete Of(word); }

  // The code of a tag (0 for none), or kOwnTag; and the tag of a code.
  static uint8_t TagCode(std::string_view tag);
  static std::string_view TagOf(uint8_t code);
};

// A node's fields that live in its Extras. They all share the node's one
// word for them (they are members of one union and hold nothing else),
// and read and assign like the texts and pointer they stand for.
template <Text Extras::*Field>
class ExtraText : public TextReads<ExtraText<Field>> {
 public:
  ExtraText() = default;
  ExtraText(const ExtraText&) = delete;
  ExtraText& operator=(const ExtraText& o) { return *this = o.view(); }
  ExtraText& operator=(std::string_view s) {
    if (ExtrasWord::Of(word)) {
      ExtrasWord::Of(word)->*Field = s;
    } else if (!s.empty()) {
      ExtrasWord::Make(word)->*Field = s;
    }
    return *this;
  }
  ExtraText& operator=(const std::string& s) { return *this = std::string_view(s); }
  ExtraText& operator=(const char* s) { return *this = std::string_view(s); }
  ExtraText& operator=(const Text& s) { return *this = s.view(); }
  template <class Other>
  requires std::is_base_of_v<TextReads<Other>, Other> ExtraText& operator=(const Other& o) { return *this = o.view(); }
  ExtraText& operator+=(std::string_view s) {
    if (!ExtrasWord::Of(word) && s.empty()) return *this;
    (ExtrasWord::Make(word)->*Field).Append(s);
    return *this;
  }
  void clear() {
    if (Extras* e = ExtrasWord::Of(word)) (e->*Field).clear();
  }
  std::string_view view() const {
    Extras* e = ExtrasWord::Of(word);
    return e ? (e->*Field).view() : std::string_view();
  }

  uintptr_t word;
};

// The tag: a code in the word, or a text in the Extras for any other.
class TagText : public TextReads<TagText> {
 public:
  TagText() = default;
  TagText(const TagText&) = delete;
  TagText& operator=(const TagText& o) { return *this = o.view(); }
  TagText& operator=(std::string_view s) {
    uint8_t code = ExtrasWord::TagCode(s);
    if (code == ExtrasWord::kOwnTag) {
      ExtrasWord::Make(word)->tag = s;  // s may be the tag itself: Text copes
    } else if (ExtrasWord::CodeOf(word) == ExtrasWord::kOwnTag) {
      ExtrasWord::Of(word)->tag.clear();
    }
    word = (word & ~ExtrasWord::kCodeBits) | code;
    return *this;
  }
  TagText& operator=(const std::string& s) { return *this = std::string_view(s); }
  TagText& operator=(const char* s) { return *this = std::string_view(s); }
  TagText& operator=(const Text& s) { return *this = s.view(); }
  template <class Other>
  requires std::is_base_of_v<TextReads<Other>, Other> TagText& operator=(const Other& o) { return *this = o.view(); }
  TagText& operator+=(std::string_view s) { return *this = std::string(view()) + std::string(s); }
  void clear() { *this = std::string_view(); }
  std::string_view view() const {
    uint8_t code = ExtrasWord::CodeOf(word);
    return code == ExtrasWord::kOwnTag ? ExtrasWord::Of(word)->tag.view() : ExtrasWord::TagOf(code);
  }

  uintptr_t word;
};

class AliasTarget {
 public:
  AliasTarget() = default;
  AliasTarget(const AliasTarget&) = delete;
  AliasTarget& operator=(const AliasTarget& o) { return *this = o.get(); }
  AliasTarget& operator=(Node* target) {
    if (ExtrasWord::Of(word)) {
      ExtrasWord::Of(word)->alias = target;
    } else if (target) {
      ExtrasWord::Make(word)->alias = target;
    }
    return *this;
  }
  Node* get() const {
    Extras* e = ExtrasWord::Of(word);
    return e ? e->alias : nullptr;
  }
  operator Node*() const { return get(); }
  Node* operator->() const { return get(); }
  Node& operator*() const { return *get(); }

  uintptr_t word;
};

}  // namespace internal

struct Node {
  Text value;  // scalar text, or the anchor name an alias refers to
  union {
    internal::TagText tag;  // short form ("!!str") or as written ("!local")
    internal::ExtraText<&internal::Extras::anchor> anchor;
    // The anchored node an alias stands for; it points into the same tree
    // (the tree owns it through some other node's content).
    internal::AliasTarget alias;
    internal::ExtraText<&internal::Extras::head_comment> head_comment;  // lines before the node
    internal::ExtraText<&internal::Extras::line_comment> line_comment;  // after the node on its line
    internal::ExtraText<&internal::Extras::foot_comment> foot_comment;  // lines after the node
  };
  NodeList content;
  int line = 0;    // 1-based; 0 when the node was not read from text
  int column = 0;  // 1-based
  Kind kind = Kind::kScalar;
  uint8_t style = 0;  // a combination of Style bits

  Node() { alias.word = 0; }
  Node(const Node& o);
  Node(Node&& o) noexcept;
  Node& operator=(const Node& o);
  Node& operator=(Node&& o) noexcept;
  ~Node() { internal::ExtrasWord::Free(alias.word); }

  // The tag the node resolves to: the explicit one, else the implicit one
  // (a plain "12" is "!!int", a quoted "12" is "!!str").
  std::string ShortTag() const;
  // The tag in its long form ("tag:yaml.org,2002:str").
  std::string LongTag() const;
  // Whether the node is the zero node (nothing set at all).
  bool IsZero() const;
  // Whether the node is a mapping or sequence written as a block, with
  // entries: one that takes lines of its own below its key or "-".
  bool IsBlockCollection() const {
    return (kind == Kind::kMapping || kind == Kind::kSequence) && !(style & kFlowStyle) && !content.empty();
  }
  // Makes the node a plain string scalar, picking a literal block for
  // multi-line text.
  void SetString(std::string text);

 private:
  friend class Arena;
  friend class NodeRef;
  friend struct internal::Unhold;
  friend NodeRef internal::NewRef();
  enum Home : uint8_t { kElsewhere, kInArena, kOnHeap };

  // Counts one more holder. Four billion of them would take 32 GB of
  // lists; the count stops the program rather than wrap.
  static void AddHolder(Node* n) noexcept {
    if (n->holders_.fetch_add(1, std::memory_order_relaxed) == UINT32_MAX) std::abort();
  }
  // Frees a node that counts its holders, when the last one lets go.
  static void Dispose(Node* n) noexcept;

  // Where the node is stored, which no copy or assignment changes: nodes
  // in an arena or made on the heap here count their holders (NodeRefs
  // and the NodePtrs handed out for them) in holders_; others are owned by
  // whatever made them (std::make_shared, a variable).
  Home home_ = kElsewhere;
  std::atomic<uint32_t> holders_{0};
};

inline void internal::Unhold::operator()(Node* n) const noexcept {
  // A sole holder needs no atomic update: no other thread can take a hold
  // on a node without already having one.
  if (n->holders_.load(std::memory_order_acquire) == 1 || n->holders_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    Node::Dispose(n);
}

inline NodeRef::NodeRef(const NodePtr& p) {
  Node* n = p.get();
  if (!n) return;
  if (n->home_ != Node::kElsewhere) {
    Node::AddHolder(n);
    bits_ = reinterpret_cast<uintptr_t>(n);
  } else {
    bits_ = reinterpret_cast<uintptr_t>(new NodePtr(p)) | kHeld;
  }
}

inline NodeRef::NodeRef(NodePtr&& p) {
  Node* n = p.get();
  if (!n) return;
  if (n->home_ != Node::kElsewhere) {
    Node::AddHolder(n);
    bits_ = reinterpret_cast<uintptr_t>(n);
    p.reset();
  } else {
    bits_ = reinterpret_cast<uintptr_t>(new NodePtr(std::move(p))) | kHeld;
  }
}

inline NodeRef::NodeRef(const NodeRef& o) {
  if (o.bits_ & kHeld) {
    bits_ = reinterpret_cast<uintptr_t>(new NodePtr(*reinterpret_cast<const NodePtr*>(o.bits_ & ~kHeld))) | kHeld;
  } else if (o.bits_) {
    Node::AddHolder(reinterpret_cast<Node*>(o.bits_));
    bits_ = o.bits_;
  }
}

inline void NodeRef::Release() noexcept {
  if (bits_ & kHeld) {
    delete reinterpret_cast<NodePtr*>(bits_ & ~kHeld);
  } else if (bits_) {
    internal::Unhold()(reinterpret_cast<Node*>(bits_));
  }
}

inline NodeRef::operator NodePtr() const& {
  if (bits_ & kHeld) return *reinterpret_cast<const NodePtr*>(bits_ & ~kHeld);
  if (!bits_) return nullptr;
  auto* n = reinterpret_cast<Node*>(bits_);
  Node::AddHolder(n);
  return NodePtr(n, internal::Unhold());
}

inline NodeRef::operator NodePtr() && {
  uintptr_t bits = std::exchange(bits_, 0);
  if (bits & kHeld) {
    std::unique_ptr<NodePtr> held(reinterpret_cast<NodePtr*>(bits & ~kHeld));
    return std::move(*held);
  }
  if (!bits) return nullptr;
  return NodePtr(reinterpret_cast<Node*>(bits), internal::Unhold());
}

// Convenience constructors.
NodePtr MakeScalar(std::string value, std::string tag = {}, uint8_t style = 0);
NodePtr MakeMapping(uint8_t style = 0);
NodePtr MakeSequence(uint8_t style = 0);
NodePtr MakeDocument(NodePtr root);

// A deep copy of the tree under node. Children shared between several
// parents stay shared in the copy, and aliases point at the copies of their
// targets (or at the original target when it lies outside the copied tree).
NodePtr DeepCopy(const Node& node);

// The long form of a "!!" tag; other tags are returned as they are.
std::string LongTag(std::string_view tag);
// The short form of a "tag:yaml.org,2002:" tag; others as they are.
std::string ShortTag(std::string_view tag);

// The name of a kind for messages ("mapping", "sequence", ...).
std::string_view KindName(Kind kind);

}  // namespace platform::yaml
