// Parse trees of the text-template language and the parser that builds
// them. Trees print back as template text (Go's Node.String()) and keep
// byte positions so that execution errors can name line and column.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::tmpl {

enum class NodeType {
  kText,
  kAction,
  kBool,
  kChain,
  kCommand,
  kDot,
  kElse,
  kEnd,
  kField,
  kIdentifier,
  kIf,
  kList,
  kNil,
  kNumber,
  kPipe,
  kRange,
  kString,
  kTemplate,
  kVariable,
  kWith,
  kComment,
  kBreak,
  kContinue,
};

struct Node {
  Node(NodeType t, size_t p) : type(t), pos(p) {}
  virtual ~Node() = default;
  virtual void WriteTo(std::string& out) const = 0;
  std::string String() const {
    std::string out;
    WriteTo(out);
    return out;
  }
  NodeType type;
  size_t pos;  // byte offset in the source text
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
  explicit ListNode(size_t p) : Node(NodeType::kList, p) {}
  void WriteTo(std::string& out) const override;
  std::vector<NodePtr> nodes;
};

struct TextNode : Node {
  TextNode(size_t p, std::string_view t) : Node(NodeType::kText, p), text(t) {}
  void WriteTo(std::string& out) const override { out += text; }
  std::string text;
};

struct CommentNode : Node {
  CommentNode(size_t p, std::string_view t) : Node(NodeType::kComment, p), text(t) {}
  void WriteTo(std::string& out) const override;
  std::string text;
};

// Defined before the pipe that holds them: the pipe's implicit destructor
// destroys them, and clang wants their types complete at that point.
struct CommandNode : Node {
  explicit CommandNode(size_t p) : Node(NodeType::kCommand, p) {}
  void WriteTo(std::string& out) const override;
  std::vector<NodePtr> args;
};

// $x or $x.Field.Chain: ident[0] is the variable's name.
struct VariableNode : Node {
  VariableNode(size_t p, std::string_view id);
  void WriteTo(std::string& out) const override;
  std::vector<std::string> ident;
};

struct PipeNode : Node {
  PipeNode(size_t p, int l) : Node(NodeType::kPipe, p), line(l) {}
  void WriteTo(std::string& out) const override;
  int line;
  bool is_assign = false;
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct ActionNode : Node {
  ActionNode(size_t p, int l, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::kAction, p), line(l), pipe(std::move(pp)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
};

struct IdentifierNode : Node {
  IdentifierNode(size_t p, std::string_view id) : Node(NodeType::kIdentifier, p), ident(id) {}
  void WriteTo(std::string& out) const override { out += ident; }
  std::string ident;
};

struct DotNode : Node {
  explicit DotNode(size_t p) : Node(NodeType::kDot, p) {}
  void WriteTo(std::string& out) const override { out += '.'; }
};

struct NilNode : Node {
  explicit NilNode(size_t p) : Node(NodeType::kNil, p) {}
  void WriteTo(std::string& out) const override { out += "nil"; }
};

// .A.B: the field names without their dots.
struct FieldNode : Node {
  FieldNode(size_t p, std::string_view id);
  void WriteTo(std::string& out) const override;
  std::vector<std::string> ident;
};

// (pipeline).A.B, or a field chain after another term.
struct ChainNode : Node {
  ChainNode(size_t p, NodePtr n) : Node(NodeType::kChain, p), node(std::move(n)) {}
  void WriteTo(std::string& out) const override;
  NodePtr node;
  std::vector<std::string> field;
};

struct BoolNode : Node {
  BoolNode(size_t p, bool v) : Node(NodeType::kBool, p), value(v) {}
  void WriteTo(std::string& out) const override { out += value ? "true" : "false"; }
  bool value;
};

struct NumberNode : Node {
  NumberNode(size_t p, std::string_view t) : Node(NodeType::kNumber, p), text(t) {}
  void WriteTo(std::string& out) const override { out += text; }
  bool is_int = false;
  bool is_uint = false;
  bool is_float = false;
  int64_t int64 = 0;
  uint64_t uint64 = 0;
  double float64 = 0;
  std::string text;
};

struct StringNode : Node {
  StringNode(size_t p, std::string_view q, std::string t) : Node(NodeType::kString, p), quoted(q), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += quoted; }
  std::string quoted;
  std::string text;
};

// Markers the parser uses internally; never part of a finished tree.
struct EndNode : Node {
  explicit EndNode(size_t p) : Node(NodeType::kEnd, p) {}
  void WriteTo(std::string& out) const override { out += "{{end}}"; }
};
struct ElseNode : Node {
  ElseNode(size_t p, int l) : Node(NodeType::kElse, p), line(l) {}
  void WriteTo(std::string& out) const override { out += "{{else}}"; }
  int line;
};

// if, range and with.
struct BranchNode : Node {
  BranchNode(NodeType t, size_t p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> else_list;  // null when absent
};

struct BreakNode : Node {
  BreakNode(size_t p, int l) : Node(NodeType::kBreak, p), line(l) {}
  void WriteTo(std::string& out) const override { out += "{{break}}"; }
  int line;
};
struct ContinueNode : Node {
  ContinueNode(size_t p, int l) : Node(NodeType::kContinue, p), line(l) {}
  void WriteTo(std::string& out) const override { out += "{{continue}}"; }
  int line;
};

struct TemplateNode : Node {
  TemplateNode(size_t p, int l, std::string n, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::kTemplate, p), line(l), name(std::move(n)), pipe(std::move(pp)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // null when no argument
};

// The source text shared by every tree parsed from it, for error positions.
struct Source {
  std::string parse_name;  // name of the top-level template while parsing
  std::string text;
};

// One named template's parse tree.
struct Tree {
  std::string name;
  std::shared_ptr<const Source> source;
  std::unique_ptr<ListNode> root;

  const std::string& ParseName() const { return source->parse_name; }
  // "name:line:col" and the node's text, as Go's ErrorContext.
  std::pair<std::string, std::string> ErrorContext(const Node& n) const;
};

// Whether a tree holds only space and comments (Go's IsEmptyTree): such a
// definition never replaces a non-empty one.
bool IsEmptyTree(const Node* n);

struct ParseOptions {
  std::string_view left_delim;   // empty means "{{"
  std::string_view right_delim;  // empty means "}}"
  bool parse_comments = false;
  bool skip_func_check = false;
  // Whether a function of this name exists; checked for every identifier.
  std::function<bool(std::string_view)> has_function;
};

using TreeSet = std::map<std::string, std::shared_ptr<Tree>, std::less<>>;

// Parses text as the template `name`, giving its tree and those of every
// template it defines. Errors read like Go's:
// `template: name:3: unexpected "}" in operand`.
core::Result<TreeSet> Parse(std::string_view name, std::string_view text, const ParseOptions& options);

}  // namespace platform::tmpl
