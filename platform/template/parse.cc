/*
 * Turns template text into a set of named syntax trees, and turns nodes back into template source.
 * Parse copies the text, lexes the copy and runs a recursive-descent Parser over the item list;
 * define and block bodies are parsed by nested Parsers that take over the token position, hand it
 * back when done, and add their trees to the same set. Parser errors are thrown as ParseError and
 * become a failed result in Parse, so a caller gets the whole set or a message. The WriteTo
 * methods rebuild source from the nodes, and error texts and joined field names depend on them.
 */
#include "platform/template/parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "platform/core/strconv.h"
#include "platform/template/lex.h"
#include "platform/template/strconv.h"

namespace platform::tmpl {

// ---- printing ----

void ListNode::WriteTo(std::string& out) const {
  for (const auto& n : nodes) n->WriteTo(out);
}

void CommentNode::WriteTo(std::string& out) const {
  out += "{{";
  out += text;
  out += "}}";
}

// Prints declarations first, then the commands, as in "$i, $x := .Items | f". The is_assign flag
// covers the whole declaration list, so there is one operator however many variables precede it.
void PipeNode::WriteTo(std::string& out) const {
  if (!decl.empty()) {
    for (size_t i = 0; i < decl.size(); ++i) {
      if (i > 0) out += ", ";
      decl[i]->WriteTo(out);
    }
    out += is_assign ? " = " : " := ";
  }
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (i > 0) out += " | ";
    cmds[i]->WriteTo(out);
  }
}

void ActionNode::WriteTo(std::string& out) const {
  out += "{{";
  pipe->WriteTo(out);
  out += "}}";
}

void CommandNode::WriteTo(std::string& out) const {
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    // Parentheses have no node of their own: Term returns the inner PipeNode directly. They must
    // be put back here, or "f (g 1)" would print as "f g 1", which is one call with two arguments.
    if (args[i]->type == NodeType::kPipe) {
      out += '(';
      args[i]->WriteTo(out);
      out += ')';
    } else {
      args[i]->WriteTo(out);
    }
  }
}

namespace {
// Always yields at least one element: text without a dot comes back whole, and empty text gives
// one empty string. Term relies on this when it reads ident[0] of a variable. "$x.A.B" gives "$x",
// "A", "B".
std::vector<std::string> SplitDots(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    size_t i = s.find('.');
    out.emplace_back(s.substr(0, i));
    if (i == std::string_view::npos) break;
    s = s.substr(i + 1);
  }
  return out;
}
}  // namespace

VariableNode::VariableNode(size_t p, std::string_view id) : Node(NodeType::kVariable, p), ident(SplitDots(id)) {}

void VariableNode::WriteTo(std::string& out) const {
  for (size_t i = 0; i < ident.size(); ++i) {
    if (i > 0) out += '.';
    out += ident[i];
  }
}

// The id must start with its dot, which substr(1) drops; otherwise ".A.B" would split into an
// empty name, "A" and "B". An empty id would make substr throw.
FieldNode::FieldNode(size_t p, std::string_view id) : Node(NodeType::kField, p), ident(SplitDots(id.substr(1))) {}

void FieldNode::WriteTo(std::string& out) const {
  for (const auto& id : ident) {
    out += '.';
    out += id;
  }
}

void ChainNode::WriteTo(std::string& out) const {
  // A field applied to a pipeline needs the parentheses back: "(f 1).X" without them would attach
  // X to the argument 1.
  if (node->type == NodeType::kPipe) {
    out += '(';
    node->WriteTo(out);
    out += ')';
  } else {
    node->WriteTo(out);
  }
  for (const auto& f : field) {
    out += '.';
    out += f;
  }
}

void BranchNode::WriteTo(std::string& out) const {
  out += "{{";
  out += type == NodeType::kIf ? "if" : type == NodeType::kRange ? "range" : "with";
  out += ' ';
  pipe->WriteTo(out);
  out += "}}";
  list->WriteTo(out);
  // An "else if" is stored as an else list holding one nested branch, so it prints in the longer
  // form "{{else}}{{if ...}}...{{end}}{{end}}".
  if (else_list) {
    out += "{{else}}";
    else_list->WriteTo(out);
  }
  out += "{{end}}";
}

void TemplateNode::WriteTo(std::string& out) const {
  out += "{{template ";
  // The name is stored unquoted, so it is quoted again to form a valid string token.
  out += Quote(name);
  if (pipe) {
    out += ' ';
    pipe->WriteTo(out);
  }
  out += "}}";
}

// Derives the location from the node's byte offset on demand. The line counts from 1 and the
// column from 0, in bytes. For the text "ab\ncd" and pos 4, the last newline is at 2, so the
// column is 4 - 3 = 1 and the line is 2. The offset is clamped to the text length.
std::pair<std::string, std::string> Tree::ErrorContext(const Node& n) const {
  std::string_view text = source->text;
  size_t pos = std::min(n.pos, text.size());
  std::string_view before = text.substr(0, pos);
  size_t nl = before.rfind('\n');
  size_t col = nl == std::string_view::npos ? pos : pos - (nl + 1);
  size_t line = 1;
  for (char c : before) line += c == '\n';
  return {fmt::format("{}:{}:{}", source->parse_name, line, col), n.String()};
}

// A tree is empty when it would produce nothing but whitespace: a null root, comments, blank text,
// or lists made only of these. An action counts as content even if it might print nothing. Add
// uses this to decide whether one definition may replace another.
bool IsEmptyTree(const Node* n) {
  if (n == nullptr) return true;
  switch (n->type) {
    case NodeType::kComment: return true;
    case NodeType::kList:
      for (const auto& c : static_cast<const ListNode*>(n)->nodes) {
        if (!IsEmptyTree(c.get())) return false;
      }
      return true;
    case NodeType::kText: {
      const std::string& t = static_cast<const TextNode*>(n)->text;
      for (char c : t) {
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
      }
      return true;
    }
    default: return false;
  }
}

// ---- numbers ----

namespace {

// Fills a number node the way Go's parse.newNumber does.
std::string FillNumber(NumberNode& n, ItemType type) {
  // Returns an empty string on success and the error message otherwise. One constant may fill
  // several of the int, uint and float forms, each with its own flag, so that later code can pick
  // the form it needs.
  std::string_view text = n.text;
  if (type == ItemType::kCharConstant) {
    char32_t r;
    bool multibyte;
    std::string_view tail;
    // The opening quote is passed as the quote character and skipped in the text. Exactly the
    // closing quote must remain: 'ab' leaves "b'" as the tail and is rejected as malformed.
    if (!UnquoteChar(text.substr(1), text[0], &r, &multibyte, &tail)) return "invalid syntax";
    if (tail != "'") return fmt::format("malformed character constant: {}", text);
    n.int64 = r;
    n.is_int = true;
    n.uint64 = r;
    n.is_uint = true;
    n.float64 = r;
    n.is_float = true;
    return {};
  }
  if (type == ItemType::kComplex || (!text.empty() && text.back() == 'i')) {
    return fmt::format("complex constants are not supported: {}", text);
  }
  bool neg = !text.empty() && text[0] == '-';
  bool plus = !text.empty() && text[0] == '+';
  // The magnitude is parsed without its sign, and the sign is applied below, so one unsigned parse
  // serves both signed and unsigned forms.
  std::string_view digits = (neg || plus) ? text.substr(1) : text;
  bool underscores_ok = core::UnderscoreOK(text);
  uint64_t u = 0;
  bool u_ok = underscores_ok && ParseUnsigned(digits, &u);
  // A written sign, even a plus, rules out the unsigned form: "5" is both int and uint, while "+5"
  // is only int. Zero is the exception handled below.
  if (u_ok && !neg && !plus) {
    n.is_uint = true;
    n.uint64 = u;
  }
  if (u_ok) {
    // The negative range reaches one further than the positive one, hence the + 1. For u = 2^63,
    // the unsigned subtraction 0 - u wraps to 2^63 again, which converts to the smallest int64;
    // negating a signed value instead would overflow.
    if (neg && u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
      n.is_int = true;
      n.int64 = static_cast<int64_t>(0 - u);
    } else if (!neg && u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      n.is_int = true;
      n.int64 = static_cast<int64_t>(u);
    }
    if (n.is_int && n.int64 == 0) {
      n.is_uint = true;  // -0
      n.uint64 = 0;
    }
  }
  // Integers take their float value from the parsed integer, signed form first.
  // 9223372036854775808 is too big for int64, so it has only the unsigned form and takes the
  // second branch.
  if (n.is_int) {
    n.is_float = true;
    n.float64 = static_cast<double>(n.int64);
  } else if (n.is_uint) {
    n.is_float = true;
    n.float64 = static_cast<double>(n.uint64);
  } else {
    double f;
    if (ParseGoFloat(text, &f)) {
      // Text with no point or exponent was meant as an integer, so arriving here means it did not
      // fit. "-9223372036854775809" parses as a float but is reported as overflow rather than
      // silently rounded.
      if (text.find_first_of(".eEpP") == std::string_view::npos) {
        return fmt::format("integer overflow: {}", Quote(text));
      }
      n.is_float = true;
      n.float64 = f;
      // A float with a whole value also gets integer forms: 1000.0 sets both int and uint, 1.5
      // neither. The range tests must come before the casts, because converting an out-of-range
      // double to an integer is undefined in C++. The upper bounds are strict since 2^63 and 2^64
      // themselves do not fit.
      if (f >= -9223372036854775808.0 && f < 9223372036854775808.0 &&
          static_cast<double>(static_cast<int64_t>(f)) == f) {
        n.is_int = true;
        n.int64 = static_cast<int64_t>(f);
      }
      if (f >= 0 && f < 18446744073709551616.0 && static_cast<double>(static_cast<uint64_t>(f)) == f) {
        n.is_uint = true;
        n.uint64 = static_cast<uint64_t>(f);
      }
    }
  }
  if (!n.is_int && !n.is_uint && !n.is_float) {
    return fmt::format("illegal number syntax: {}", Quote(text));
  }
  return {};
}

// ---- parser ----

struct ParseError {
  std::string message;
};

// Holds the token lookahead, the visible variables and the nesting counters for one template body.
// Nested instances start with fresh variables but share the item list, the options and the result
// set by reference, so those must outlive every Parser.
class Parser {
 public:
  Parser(std::string name, std::shared_ptr<const Source> source, const std::vector<Item>& items,
         const ParseOptions& options, TreeSet& set)
      : name_(std::move(name)), source_(std::move(source)), items_(items), o_(options), set_(set) {
    // "$" is predeclared in every template body, including each define and block, and is the only
    // variable a nested body starts with.
    vars_.push_back("$");
  }

  // Parses the top-level template.
  void ParseTop() {
    auto root = std::make_unique<ListNode>(Peek().pos);
    while (Peek().type != ItemType::kEof) {
      if (Peek().type == ItemType::kLeftDelim) {
        Item delim = Next();
        // A define is recognised only here, at the top level. Inside a list or a block the keyword
        // reaches Pipeline and is rejected as an unexpected token.
        if (NextNonSpace().type == ItemType::kDefine) {
          Parser def("definition", source_, items_, o_, set_);
          def.Share(*this);
          def.ParseDefinition();
          Adopt(def);
          continue;
        }
        // The delimiter was consumed to look behind it. Putting it back in front of the token
        // still held in token_[0] lets TextOrAction see the action from its start.
        Backup2(delim);
      }
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        Errorf(fmt::format("unexpected {}", n->String()));
      }
      root->nodes.push_back(std::move(n));
    }
    // The main template is added after its definitions. If a define used the same name, one of the
    // two must be empty or Add reports a duplicate.
    Add(std::move(root));
  }

 private:
  // A nested parser (define, block) continues on the same token stream.
  void Share(const Parser& p) {
    // The whole lookahead is copied along with the index, since tokens already read from the list
    // may still be waiting in it. The range depth restarts at zero, so a break inside a block
    // cannot refer to a range around it, while the nesting depth carries on from the parent's.
    index_ = p.index_;
    token_[0] = p.token_[0];
    token_[1] = p.token_[1];
    token_[2] = p.token_[2];
    peek_count_ = p.peek_count_;
    range_depth_ = 0;
    depth_ = p.depth_;
  }
  void Adopt(const Parser& p) {
    // Moves the parent past everything the nested parser consumed; without it the body would be
    // parsed a second time. Variables and depth are left out because they belong to the parent.
    index_ = p.index_;
    token_[0] = p.token_[0];
    token_[1] = p.token_[1];
    token_[2] = p.token_[2];
    peek_count_ = p.peek_count_;
  }

  [[noreturn]] void Errorf(std::string message) {
    // The reported line is that of the item most recently read from the list, which with lookahead
    // can lie beyond the token being complained about.
    throw ParseError{fmt::format("template: {}:{}: {}", source_->parse_name, token_[0].line, message)};
  }

  const Item& LexNext() {
    const Item& it = items_[index_];
    // The index stays on the last item, so reading past the end keeps returning the final kEof or
    // kError instead of running off the vector.
    if (index_ + 1 < items_.size()) ++index_;
    return it;
  }
  Item Next() {
    // Pending tokens come back from the highest slot down: with peek_count_ at 2, token_[1] is
    // returned first and then token_[0]. Only when none are pending is a new item read, into
    // token_[0].
    if (peek_count_ > 0) {
      --peek_count_;
    } else {
      token_[0] = LexNext();
    }
    return token_[peek_count_];
  }
  // Undoes exactly the last Next, whose token is still in its slot. Putting back earlier tokens
  // needs Backup2 or Backup3, which refill the slots.
  void Backup() { ++peek_count_; }
  void Backup2(const Item& t1) {
    token_[1] = t1;
    peek_count_ = 2;
  }
  // Arguments are in reading order: t2 is returned first, then t1, then whatever token_[0] holds.
  // The caller must have left the newest token there.
  void Backup3(const Item& t2, const Item& t1) {
    token_[1] = t1;
    token_[2] = t2;
    peek_count_ = 3;
  }
  Item Peek() {
    if (peek_count_ > 0) return token_[peek_count_ - 1];
    peek_count_ = 1;
    token_[0] = LexNext();
    return token_[0];
  }
  Item NextNonSpace() {
    Item t;
    do {
      t = Next();
    } while (t.type == ItemType::kSpace);
    return t;
  }
  // Spaces in front of the returned token are gone for good afterwards. Code that needs to know
  // whether a space was there must call Peek first.
  Item PeekNonSpace() {
    Item t = NextNonSpace();
    Backup();
    return t;
  }
  Item Expect(ItemType expected, std::string_view context) {
    Item t = NextNonSpace();
    if (t.type != expected) Unexpected(t, context);
    return t;
  }
  Item ExpectOneOf(ItemType a, ItemType b, std::string_view context) {
    Item t = NextNonSpace();
    if (t.type != a && t.type != b) Unexpected(t, context);
    return t;
  }
  [[noreturn]] void Unexpected(const Item& t, std::string_view context) {
    if (t.type == ItemType::kError) {
      std::string extra;
      // For a lexer error on a later line than the action's start, the start is added to the
      // message. If the message already ends in " action", the leading " in action" is cut, giving
      // "... action started at name:3" instead of repeating the word.
      if (action_line_ != 0 && action_line_ != t.line) {
        extra = fmt::format(" in action started at {}:{}", source_->parse_name, action_line_);
        if (t.text.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
      }
      Errorf(std::string(t.text) + extra);
    }
    Errorf(fmt::format("unexpected {} in {}", t.Describe(), context));
  }

  void Add(std::unique_ptr<ListNode> root) {
    auto it = set_.find(name_);
    // An empty definition never displaces a real one, and a real one replaces an empty one. So a
    // body "x" followed by a blank define of the same name keeps "x", while two bodies with
    // content are an error. The name is registered even when its only definition is empty.
    if (it == set_.end() || IsEmptyTree(it->second->root.get())) {
      auto tree = std::make_shared<Tree>();
      tree->name = name_;
      tree->source = source_;
      tree->root = std::move(root);
      set_[name_] = std::move(tree);
      return;
    }
    if (!IsEmptyTree(root.get())) {
      Errorf(fmt::format("template: multiple definition of template {}", Quote(name_)));
    }
  }

  void ParseDefinition() {
    constexpr std::string_view kContext = "define clause";
    Item name = ExpectOneOf(ItemType::kString, ItemType::kRawString, kContext);
    auto unquoted = Unquote(name.text);
    if (!unquoted) Errorf("invalid syntax");
    // Replaces the placeholder name given by ParseTop; it must be set before Add, which files the
    // tree under name_.
    name_ = *unquoted;
    Expect(ItemType::kRightDelim, kContext);
    auto [list, end] = ItemList();
    if (end->type != NodeType::kEnd) {
      Errorf(fmt::format("unexpected {} in {}", end->String(), kContext));
    }
    Add(std::move(list));
  }

  // Collects nodes until an end or else, and returns that terminator separately so the caller can
  // decide whether it is allowed. Reaching the end of input first is an error, so a returned
  // terminator is never null.
  std::pair<std::unique_ptr<ListNode>, NodePtr> ItemList() {
    auto list = std::make_unique<ListNode>(PeekNonSpace().pos);
    while (PeekNonSpace().type != ItemType::kEof) {
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        return {std::move(list), std::move(n)};
      }
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  NodePtr TextOrAction() {
    Item t = NextNonSpace();
    switch (t.type) {
      case ItemType::kText: return std::make_unique<TextNode>(t.pos, t.text);
      case ItemType::kLeftDelim: {
        // Remembered so that Unexpected can say where a multi-line action began; zero means no
        // action is open.
        action_line_ = t.line;
        NodePtr n = Action();
        action_line_ = 0;
        return n;
      }
      case ItemType::kComment: return std::make_unique<CommentNode>(t.pos, t.text);
      default: Unexpected(t, "input");
    }
  }

  NodePtr Action() {
    Item t = NextNonSpace();
    switch (t.type) {
      case ItemType::kBlock: return BlockControl();
      case ItemType::kBreak: return BreakControl(t.pos, t.line, true);
      case ItemType::kContinue: return BreakControl(t.pos, t.line, false);
      case ItemType::kElse: return ElseControl();
      case ItemType::kEnd: return std::make_unique<EndNode>(Expect(ItemType::kRightDelim, "end").pos);
      case ItemType::kIf: return Control(NodeType::kIf, "if");
      case ItemType::kRange: return Control(NodeType::kRange, "range");
      case ItemType::kTemplate: return TemplateControl();
      case ItemType::kWith: return Control(NodeType::kWith, "with");
      default: break;
    }
    // Anything that is not a keyword starts a plain pipeline. The token goes back so Pipeline can
    // read it, and is peeked for the node's position.
    Backup();
    Item p = Peek();
    return std::make_unique<ActionNode>(p.pos, p.line, Pipeline("command", ItemType::kRightDelim));
  }

  NodePtr BreakControl(size_t pos, int line, bool is_break) {
    std::string_view what = is_break ? "{{break}}" : "{{continue}}";
    Item t = NextNonSpace();
    if (t.type != ItemType::kRightDelim) Unexpected(t, what);
    // The depth is raised only while a range's main body is parsed, so a break in its else part
    // needs another range further out.
    if (range_depth_ == 0) Errorf(fmt::format("{} outside {{{{range}}}}", what));
    if (is_break) return std::make_unique<BreakNode>(pos, line);
    return std::make_unique<ContinueNode>(pos, line);
  }

  // Parses an optional declaration and then commands up to the end token, which it consumes. The
  // context appears in error messages, and the value "range" also permits two variables.
  std::unique_ptr<PipeNode> Pipeline(std::string_view context, ItemType end) {
    Item t = PeekNonSpace();
    auto pipe = std::make_unique<PipeNode>(t.pos, t.line);
  decls:
    if (Item v = PeekNonSpace(); v.type == ItemType::kVariable) {
      Next();
      // Peek keeps a space visible, PeekNonSpace then drops it. Both results are needed: the
      // second shows whether this is a declaration, the first allows the exact tokens to be
      // restored if it is not.
      Item after_var = Peek();
      Item next = PeekNonSpace();
      if (next.type == ItemType::kAssign || next.type == ItemType::kDeclare) {
        pipe->is_assign = next.type == ItemType::kAssign;
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, v.text));
        // The name becomes visible before its value is parsed, and stays so until the enclosing
        // control structure ends. Assignments append it too, so vars_ may hold duplicates; lookups
        // only test for presence.
        vars_.emplace_back(v.text);
      } else if (next.type == ItemType::kChar && next.text == ",") {
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, v.text));
        vars_.emplace_back(v.text);
        // For "range $i, $x := .Items" the first pass stores $i and jumps back, and the second
        // meets the operator and stores $x. A comma after a second variable, or after a first one
        // outside range, falls through to the error below.
        if (context == "range" && pipe->decl.size() < 2) {
          switch (PeekNonSpace().type) {
            case ItemType::kVariable:
            case ItemType::kRightDelim:
            case ItemType::kRightParen: goto decls;
            default: Errorf("range can only initialize variables");
          }
        }
        Errorf(fmt::format("too many declarations in {}", context));
      } else if (after_var.type == ItemType::kSpace) {
        // The space has to be restored as well, because Operand joins a field that directly
        // follows a term: "$x .Name" would otherwise be read as "$x.Name".
        Backup3(v, after_var);
      } else {
        Backup2(v);
      }
    }
    while (true) {
      Item tok = NextNonSpace();
      if (tok.type == end) {
        CheckPipeline(*pipe, context);
        return pipe;
      }
      switch (tok.type) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
          // Command reads its own first token. It consumes a following pipe but leaves a closing
          // delimiter or parenthesis, so the next pass here can match it against end and reject
          // the wrong kind.
          Backup();
          pipe->cmds.push_back(Command());
          break;
        default: Unexpected(tok, context);
      }
    }
  }

  // Later stages receive the previous result as an argument, so they cannot be literals: "1 | 2"
  // fails at stage 2, while a literal first stage is fine. Reading args[0] relies on Command never
  // returning an empty command.
  void CheckPipeline(const PipeNode& pipe, std::string_view context) {
    if (pipe.cmds.empty()) Errorf(fmt::format("missing value for {}", context));
    for (size_t i = 1; i < pipe.cmds.size(); ++i) {
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::kBool:
        case NodeType::kDot:
        case NodeType::kNil:
        case NodeType::kNumber:
        case NodeType::kString: Errorf(fmt::format("non executable command in pipeline stage {}", i + 1));
        default: break;
      }
    }
  }

  NodePtr Control(NodeType type, std::string_view context) {
    DepthGuard guard(this);
    // Taken before the header is parsed, so its variables are dropped as well at the end. Names
    // declared in the header or body remain visible through the else part.
    size_t mark = vars_.size();
    auto pipe = Pipeline(context, ItemType::kRightDelim);
    if (type == NodeType::kRange) ++range_depth_;
    auto [list, next] = ItemList();
    if (type == NodeType::kRange) --range_depth_;
    std::unique_ptr<ListNode> else_list;
    if (next->type == NodeType::kElse) {
      // "else if" and "else with" chain into a nested node of the same kind.
      ItemType chained = type == NodeType::kIf     ? ItemType::kIf
                         : type == NodeType::kWith ? ItemType::kWith
                                                   : ItemType::kEof;
      // ElseControl left the keyword unread after "else". Consuming it and recursing parses the
      // rest as a nested branch, which also takes the single end that closes the chain. Each link
      // holds another depth level. A keyword that does not match, such as "else with" under if, is
      // rejected by ItemList.
      if (chained != ItemType::kEof && Peek().type == chained) {
        Next();
        else_list = std::make_unique<ListNode>(next->pos);
        else_list->nodes.push_back(Control(type, context));
      } else {
        auto [elist, enext] = ItemList();
        if (enext->type != NodeType::kEnd) {
          Errorf(fmt::format("expected end; found {}", enext->String()));
        }
        else_list = std::move(elist);
      }
    }
    vars_.resize(mark);
    auto node = std::make_unique<BranchNode>(type, pipe->pos, pipe->line);
    node->pipe = std::move(pipe);
    node->list = std::move(list);
    node->else_list = std::move(else_list);
    return node;
  }

  NodePtr ElseControl() {
    Item peek = PeekNonSpace();
    if (peek.type == ItemType::kIf || peek.type == ItemType::kWith) {
      return std::make_unique<ElseNode>(peek.pos, peek.line);
    }
    Item t = Expect(ItemType::kRightDelim, "else");
    return std::make_unique<ElseNode>(t.pos, t.line);
  }

  NodePtr BlockControl() {
    constexpr std::string_view kContext = "block clause";
    Item t = NextNonSpace();
    std::string name = TemplateName(t, kContext);
    // The argument is parsed by this parser and sees the surrounding variables; the body goes to a
    // nested one that does not. The result is a stored template plus a TemplateNode that calls it
    // by name.
    auto pipe = Pipeline(kContext, ItemType::kRightDelim);
    Parser block(name, source_, items_, o_, set_);
    block.Share(*this);
    auto [list, end] = block.ItemList();
    if (end->type != NodeType::kEnd) {
      Errorf(fmt::format("unexpected {} in {}", end->String(), kContext));
    }
    block.Add(std::move(list));
    Adopt(block);
    return std::make_unique<TemplateNode>(t.pos, t.line, name, std::move(pipe));
  }

  NodePtr TemplateControl() {
    constexpr std::string_view kContext = "template clause";
    Item t = NextNonSpace();
    std::string name = TemplateName(t, kContext);
    std::unique_ptr<PipeNode> pipe;
    // The argument is optional here, and pipe stays null without one. A block, by contrast, must
    // have a value.
    if (NextNonSpace().type != ItemType::kRightDelim) {
      Backup();
      pipe = Pipeline(kContext, ItemType::kRightDelim);
    }
    return std::make_unique<TemplateNode>(t.pos, t.line, name, std::move(pipe));
  }

  std::string TemplateName(const Item& t, std::string_view context) {
    if (t.type == ItemType::kString || t.type == ItemType::kRawString) {
      auto s = Unquote(t.text);
      if (!s) Errorf("invalid syntax");
      return *s;
    }
    Unexpected(t, context);
  }

  // Reads operands separated by spaces until a pipe or a closing token. Operands that touch, such
  // as two adjacent strings, are an error, since after each operand only a space, pipe or closer
  // is accepted.
  std::unique_ptr<CommandNode> Command() {
    auto cmd = std::make_unique<CommandNode>(PeekNonSpace().pos);
    while (true) {
      PeekNonSpace();
      NodePtr operand = Operand();
      // The operand is null when only trailing space preceded the closer; Term has put that token
      // back, and the next line reads it.
      if (operand) cmd->args.push_back(std::move(operand));
      Item t = Next();
      if (t.type == ItemType::kSpace) continue;
      if (t.type == ItemType::kRightDelim || t.type == ItemType::kRightParen) {
        Backup();
      } else if (t.type != ItemType::kPipe) {
        Unexpected(t, "operand");
      }
      break;
    }
    if (cmd->args.empty()) Errorf("empty command");
    return cmd;
  }

  // Joins a term with the fields that follow it without a space. Fields and variables are rebuilt
  // as one longer node, so ".A" and ".B" become ".A.B"; literals are refused; other terms, such as
  // parentheses, are wrapped in a ChainNode. A joined node takes the position of its first
  // appended field.
  NodePtr Operand() {
    NodePtr node = Term();
    if (!node) return nullptr;
    if (Peek().type == ItemType::kField) {
      auto chain = std::make_unique<ChainNode>(Peek().pos, nullptr);
      std::string text;
      while (Peek().type == ItemType::kField) {
        Item f = Next();
        chain->field.emplace_back(f.text.substr(1));
      }
      switch (node->type) {
        case NodeType::kField:
        case NodeType::kVariable: {
          std::string joined = node->String();
          for (const auto& f : chain->field) {
            joined += '.';
            joined += f;
          }
          if (node->type == NodeType::kField) {
            return std::make_unique<FieldNode>(chain->pos, joined);
          }
          return std::make_unique<VariableNode>(chain->pos, joined);
        }
        case NodeType::kBool:
        case NodeType::kString:
        case NodeType::kNumber:
        case NodeType::kNil:
        case NodeType::kDot: Errorf(fmt::format("unexpected . after term {}", Quote(node->String())));
        default: chain->node = std::move(node); return chain;
      }
    }
    return node;
  }

  NodePtr Term() {
    Item t = NextNonSpace();
    switch (t.type) {
      case ItemType::kIdentifier:
        // Without a has_function callback every identifier is undefined, unless the check is
        // switched off.
        if (!o_.skip_func_check && !(o_.has_function && o_.has_function(t.text))) {
          Errorf(fmt::format("function {} not defined", Quote(t.text)));
        }
        return std::make_unique<IdentifierNode>(t.pos, t.text);
      case ItemType::kDot: return std::make_unique<DotNode>(t.pos);
      case ItemType::kNil: return std::make_unique<NilNode>(t.pos);
      case ItemType::kVariable: {
        auto v = std::make_unique<VariableNode>(t.pos, t.text);
        for (const auto& name : vars_) {
          // Only the leading name is looked up; any fields after it are not checked by the parser.
          if (name == v->ident[0]) return v;
        }
        Errorf(fmt::format("undefined variable {}", Quote(v->ident[0])));
      }
      case ItemType::kField: return std::make_unique<FieldNode>(t.pos, t.text);
      case ItemType::kBool: return std::make_unique<BoolNode>(t.pos, t.text == "true");
      case ItemType::kCharConstant:
      case ItemType::kComplex:
      case ItemType::kNumber: {
        auto n = std::make_unique<NumberNode>(t.pos, t.text);
        std::string err = FillNumber(*n, t.type);
        if (!err.empty()) Errorf(err);
        return n;
      }
      case ItemType::kLeftParen: {
        DepthGuard guard(this);
        return Pipeline("parenthesized pipeline", ItemType::kRightParen);
      }
      case ItemType::kString:
      case ItemType::kRawString: {
        auto s = Unquote(t.text);
        if (!s) Errorf("invalid syntax");
        return std::make_unique<StringNode>(t.pos, t.text, std::move(*s));
      }
      default: Backup(); return nullptr;
    }
  }

  // Nesting of parentheses and control structures runs on the C++ stack,
  // so it is bounded (Go bounds parentheses the same way).
  static constexpr int kMaxDepth = 300;
  // Counts one level for as long as the guard lives. The check precedes the increment, so a
  // throwing constructor, whose destructor will not run, leaves the count unchanged.
  struct DepthGuard {
    explicit DepthGuard(Parser* p) : p_(p) {
      if (p_->depth_ >= kMaxDepth) p_->Errorf("max expression depth exceeded");
      ++p_->depth_;
    }
    ~DepthGuard() { --p_->depth_; }
    Parser* p_;
  };
  int depth_ = 0;

  std::string name_;
  std::shared_ptr<const Source> source_;
  const std::vector<Item>& items_;
  const ParseOptions& o_;
  TreeSet& set_;
  size_t index_ = 0;
  // Lookahead of up to three items, enough for a variable, a space and the token after it;
  // peek_count_ says how many are pending.
  Item token_[3];
  int peek_count_ = 0;
  std::vector<std::string> vars_;
  int action_line_ = 0;
  int range_depth_ = 0;
};

}  // namespace

core::Result<TreeSet> Parse(std::string_view name, std::string_view text, const ParseOptions& options) {
  auto source = std::make_shared<Source>();
  source->parse_name = std::string(name);
  source->text = std::string(text);
  LexOptions lo;
  lo.left_delim = options.left_delim;
  lo.right_delim = options.right_delim;
  lo.emit_comments = options.parse_comments;
  // A registered function named "break" or "continue" takes precedence, so the lexer is told not
  // to treat that word as a keyword.
  lo.break_ok = !(options.has_function && options.has_function("break"));
  lo.continue_ok = !(options.has_function && options.has_function("continue"));
  // Lexes the copy held by source, not the caller's text, because the items are views into it.
  // Both source and items stay alive while the parser runs.
  std::vector<Item> items = Lex(source->text, lo);
  TreeSet set;
  try {
    Parser p(std::string(name), source, items, options, set);
    p.ParseTop();
  } catch (const ParseError& e) {
    // ParseError does not derive from std::exception, so it needs its own handler. Trees already
    // added to set are discarded with it.
    return core::Fail(e.message);
  } catch (const std::exception& e) {
    return core::Fail(fmt::format("template: {}: {}", name, e.what()));
  }
  return set;
}

}  // namespace platform::tmpl
