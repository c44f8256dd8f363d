// The tree-walking executor. It follows Go's text/template exec.go closely
// so that results and error texts match: values carry Go's distinction
// between a nil interface and "no value" (an invalid reflect.Value), and
// errors unwind as exceptions that never leave this file.
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "platform/template/builtins.h"
#include "platform/template/strconv.h"
#include "platform/template/template_impl.h"
#include "platform/value/format.h"
#include "platform/value/record.h"

namespace platform::tmpl {

using value::Kind;
using value::NumType;

namespace {

// Deep template recursion runs on the C++ stack, which unlike Go's does
// not grow; this bound keeps a runaway {{template}} loop an error.
constexpr int kMaxExecDepth = 1000;

// Thrown by State::Errorf and caught in Executor::Run. It does not derive from std::exception, so
// Run needs a separate catch clause for it.
struct ExecFailure {
  core::Error error;
};

// Tells the caller how a node ended. Lists, if and with hand kBreak and kContinue upward until
// WalkRange consumes them; WalkTemplate drops the result, so neither passes from a called template
// into its caller.
enum class Flow { kNormal, kBreak, kContinue };

std::string DoublePercent(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

// Runs the body of one template. Each {{template}} call gets a new State with its own variable
// stack and the same output string, so text is appended in execution order and a callee cannot see
// its caller's variables.
class State {
 public:
  State(const Template::Impl* t, std::string& out) : tmpl_(t), out_(out) {}

  Flow Walk(const Ev& dot, const Node* node);
  void PushVar(std::string_view name, Ev v) { vars_.push_back({name, std::move(v)}); }
  void SetDepth(int d) { depth_ = d; }

  [[noreturn]] void Errorf(std::string message) const;

 private:
  friend class BuiltinContext;

  // The name is only a view: of the literal "$" or of an identifier held in the parse tree, so the
  // tree must outlive the State.
  struct Variable {
    std::string_view name;
    Ev value;
  };

  // Records where execution stands. Errorf builds its location from the last node set here, so
  // code that evaluates child nodes and then reports an error of its own has to call At again
  // first.
  void At(const Node* n) { node_ = n; }
  // Mark and Pop bracket a scope: take the mark, run the body, pop back to it. A mark must not
  // exceed the current size, since resize would then append blank variables instead of dropping
  // some.
  size_t Mark() const { return vars_.size(); }
  void Pop(size_t mark) { vars_.resize(mark); }
  // The search runs from the newest variable down, so an assignment changes the innermost one of
  // that name. In {{$x := 1}}{{if true}}{{$x := 2}}{{$x = 3}}{{end}}{{$x}} the inner $x becomes 3
  // and is popped, and the output is 1.
  void SetVar(std::string_view name, const Ev& v) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].name == name) {
        vars_[i].value = v;
        return;
      }
    }
    Errorf(fmt::format("undefined variable: {}", name));
  }
  // The reference points into vars_, so it is good only until the next push or pop; copy the value
  // before evaluating anything else.
  const Ev& VarValue(std::string_view name) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].name == name) return vars_[i].value;
    }
    Errorf(fmt::format("undefined variable: {}", name));
  }

  Flow WalkIfOrWith(NodeType type, const Ev& dot, const BranchNode* n);
  Flow WalkRange(const Ev& dot, const BranchNode* n);
  void WalkTemplate(const Ev& dot, const TemplateNode* n);
  Ev EvalPipeline(const Ev& dot, const PipeNode* pipe);
  // Shared convention of the Eval methods: args[0] is the command word itself and the real
  // arguments start at index 1; args is empty when the node is itself an argument. final is the
  // result piped in from the previous command, taken as the last argument, or null if there is
  // none.
  Ev EvalCommand(const Ev& dot, const CommandNode* cmd, const Ev* final);
  // Rejects arguments for things that cannot be called. Size 1 is just the command word, so {{.}}
  // passes, while {{. 1}} and {{1 | .}} both fail.
  void NotAFunction(std::span<const NodePtr> args, const Ev* final) {
    if (args.size() > 1 || final != nullptr) {
      Errorf(fmt::format("can't give argument to non-function {}", args[0]->String()));
    }
  }
  Ev IdealConstant(const NumberNode* n);
  Ev EvalFieldNode(const Ev& dot, const FieldNode* f, std::span<const NodePtr> args, const Ev* final);
  Ev EvalChainNode(const Ev& dot, const ChainNode* c, std::span<const NodePtr> args, const Ev* final);
  Ev EvalVariableNode(const Ev& dot, const VariableNode* v, std::span<const NodePtr> args, const Ev* final);
  Ev EvalFieldChain(const Ev& dot, Ev receiver, const Node* node, std::span<const std::string> ident,
                    std::span<const NodePtr> args, const Ev* final);
  Ev EvalField(const Ev& dot, std::string_view name, const Node* node, std::span<const NodePtr> args, const Ev* final,
               const Ev& receiver);
  Ev EvalFunction(const Ev& dot, const IdentifierNode* n, const Node* cmd, std::span<const NodePtr> args,
                  const Ev* final);
  Ev EvalCall(const Ev& dot, const Function& fn, std::string_view name, const Node* node, std::span<const NodePtr> args,
              const Ev* final);
  Ev EvalBuiltin(const Ev& dot, const Builtin& b, std::string_view name, const Node* node,
                 std::span<const NodePtr> args, const Ev* final);
  Ev EvalMethod(const Ev& dot, const Ev& receiver, const value::Method& m, std::string_view name, const Node* node,
                std::span<const NodePtr> args, const Ev* final);
  Value ValidateType(const Ev& v, ArgType type);
  Value EvalArg(const Ev& dot, ArgType type, const Node* n);
  Ev EvalArgValue(const Ev& dot, const Node* n);
  Ev EvalEmptyInterface(const Ev& dot, const Node* n);
  void PrintValue(const Node* n, const Ev& v);

  // The template being run, not the one first called, so an error inside a nested template names
  // that nested template.
  const Template::Impl* tmpl_;
  std::string& out_;
  const Node* node_ = nullptr;
  std::vector<Variable> vars_;
  int depth_ = 0;
};

// Throws, so it never returns to the evaluator; switch cases that end in it need no break.
void State::Errorf(std::string message) const {
  std::string name = DoublePercent(tmpl_->name);
  std::string text;
  // Before the first node is visited, or when the template has no tree, there is no location to
  // give, so the message carries the template name alone.
  if (node_ == nullptr || !tmpl_->tree) {
    text = fmt::format("template: {}: {}", tmpl_->name, message);
  } else {
    auto [location, context] = tmpl_->tree->ErrorContext(*node_);
    text = fmt::format("template: {}: executing {} at <{}>: {}", location, Quote(tmpl_->name), context, message);
  }
  throw ExecFailure{core::New(std::move(text))};
}

// Go's truth is the value's own emptiness: nil, false, 0, "" and empty
// lists and maps are false; times and records are always true.
bool IsTrue(const Ev& ev) { return ev.valid && !ev.value.IsZero(); }

// Executes one node and appends its text to out_. Variables declared in a list are not popped at
// its end; they last until the enclosing if, with, range or template finishes.
Flow State::Walk(const Ev& dot, const Node* node) {
  At(node);
  switch (node->type) {
    case NodeType::kAction: {
      auto* a = static_cast<const ActionNode*>(node);
      Ev val = EvalPipeline(dot, a->pipe.get());
      // An action that declares or assigns prints nothing: {{$x := 5}} leaves the output
      // unchanged, {{5}} appends 5.
      if (a->pipe->decl.empty()) PrintValue(node, val);
      return Flow::kNormal;
    }
    case NodeType::kBreak: return Flow::kBreak;
    case NodeType::kContinue: return Flow::kContinue;
    case NodeType::kComment: return Flow::kNormal;
    case NodeType::kIf:
    case NodeType::kWith: return WalkIfOrWith(node->type, dot, static_cast<const BranchNode*>(node));
    case NodeType::kList:
      for (const auto& n : static_cast<const ListNode*>(node)->nodes) {
        Flow f = Walk(dot, n.get());
        // Stops at the first break or continue, so the rest of the list is skipped, and passes it
        // on to the enclosing node.
        if (f != Flow::kNormal) return f;
      }
      return Flow::kNormal;
    case NodeType::kRange: return WalkRange(dot, static_cast<const BranchNode*>(node));
    case NodeType::kTemplate: WalkTemplate(dot, static_cast<const TemplateNode*>(node)); return Flow::kNormal;
    case NodeType::kText: out_ += static_cast<const TextNode*>(node)->text; return Flow::kNormal;
    default: Errorf(fmt::format("unknown node: {}", node->String()));
  }
}

// The mark is taken before the pipeline runs, so a variable declared in the condition is visible
// in both branches and gone afterwards. Only with changes dot, and only in its main branch; the
// else branch keeps the outer dot.
Flow State::WalkIfOrWith(NodeType type, const Ev& dot, const BranchNode* n) {
  size_t mark = Mark();
  Ev val = EvalPipeline(dot, n->pipe.get());
  Flow f = Flow::kNormal;
  if (IsTrue(val)) {
    f = Walk(type == NodeType::kWith ? val : dot, n->list.get());
  } else if (n->else_list) {
    f = Walk(dot, n->else_list.get());
  }
  Pop(mark);
  return f;
}

// Evaluates the pipeline once, then walks the body per element with dot set to that element. The
// else part runs only if there was nothing to iterate; a loop ended early by {{break}} still
// counts as having run.
Flow State::WalkRange(const Ev& dot, const BranchNode* r) {
  At(r);
  size_t outer = Mark();
  Ev val = EvalPipeline(dot, r->pipe.get());
  // Two marks are needed. This one lies above the variables the pipeline declared, so popping to
  // it after each pass drops only what the body declared; popping to outer at the end removes the
  // loop variables as well.
  size_t mark = Mark();
  size_t ndecl = r->pipe->decl.size();
  // Returns false when the loop must stop ({{break}}).
  auto one = [&](Ev index, const Ev& elem) {
    if (ndecl > 0) vars_[vars_.size() - 1].value = elem;
    if (ndecl > 1) vars_[vars_.size() - 2].value = std::move(index);
    Flow f = Walk(elem, r->list.get());
    Pop(mark);
    // A {{continue}} has already cut the body short by the time Walk returns, so it needs no more
    // handling than a normal end; only kBreak stops the loop.
    return f != Flow::kBreak;
  };
  bool ran = false;
  // A nil or missing value arrives here as not valid, which is no error: no pass runs and the else
  // part, if present, is used.
  if (val.valid) {
    const Value& v = val.value;
    switch (v.kind()) {
      case Kind::kList: {
        const value::List& list = v.AsList();
        if (list.empty()) break;
        ran = true;
        for (size_t i = 0; i < list.size(); ++i) {
          // Elements are marked iface because they come out of an untyped container; a field error
          // on one then says interface {} instead of the concrete type.
          if (!one(Ev{Value(static_cast<int>(i))}, Ev{list[i], true, true})) break;
        }
        break;
      }
      case Kind::kMap: {
        const value::Map& m = v.AsMap();
        if (m.empty()) break;
        ran = true;
        for (const auto* entry : m.Sorted()) {
          if (!one(Ev{Value(entry->first)}, Ev{entry->second, true, true})) break;
        }
        break;
      }
      case Kind::kInt:
      case Kind::kUint: {
        // Go 1.22 ranges over an integer n as 0..n-1; older Go refuses, and
        // still refuses two variables.
        if (ndecl > 1) Errorf(fmt::format("range can't iterate over {}", value::GoText(v)));
        // An unsigned bound is clamped before the cast. Without that, 2^63 would turn into a
        // negative number and the loop would be skipped as empty.
        int64_t n = v.IsInt()
                        ? v.AsInt()
                        : static_cast<int64_t>(std::min<uint64_t>(v.AsUint(), std::numeric_limits<int64_t>::max()));
        if (n <= 0) break;
        ran = true;
        for (int64_t i = 0; i < n; ++i) {
          // The counter keeps the numeric type of the bound, which matters later because
          // ValidateType compares types exactly: ranging over an int64 of 3 gives the int64 values
          // 0, 1 and 2.
          Value iv = v.IsInt() ? Value::Int(i, v.num_type()) : Value::Uint(static_cast<uint64_t>(i), v.num_type());
          // The index can stay empty, as two variables were refused above.
          if (!one(Ev{}, Ev{iv})) break;
        }
        break;
      }
      case Kind::kNull: break;
      default: Errorf(fmt::format("range can't iterate over {}", value::GoText(v)));
    }
  }
  if (!ran && r->else_list) {
    // As in Go, a {{break}} in the else part only ends this range, while a
    // {{continue}} reaches the enclosing one.
    Flow f = Walk(dot, r->else_list.get());
    Pop(outer);
    return f == Flow::kContinue ? f : Flow::kNormal;
  }
  Pop(outer);
  return Flow::kNormal;
}

// Looks the name up at run time in the set of templates shared through common, so a missing
// template is an error only when the call is reached.
void State::WalkTemplate(const Ev& dot, const TemplateNode* t) {
  At(t);
  const auto& m = tmpl_->common->templates;
  auto it = m.find(t->name);
  if (it == m.end() || !it->second->tree) {
    Errorf(fmt::format("template {} not defined", Quote(t->name)));
  }
  // Checked before the new State is built. The outermost State has depth 0, so templates may nest
  // down to depth 1000 and a call made from there fails.
  if (depth_ >= kMaxExecDepth) {
    Errorf(fmt::format("exceeded maximum template depth ({})", kMaxExecDepth));
  }
  // Without a pipeline, as in {{template "x"}}, the callee gets no value as its dot; it does not
  // inherit the caller's.
  Ev newdot = t->pipe ? EvalPipeline(dot, t->pipe.get()) : Ev{Value(), false};
  State inner(it->second.get(), out_);
  inner.depth_ = depth_ + 1;
  // Inside the callee $ is the value passed to it, not the data given to Run.
  inner.vars_.push_back({"$", newdot});
  inner.Walk(newdot, it->second->tree->root.get());
}

// Runs the commands from left to right, handing each result to the next as final. The finished
// value is also stored in the declared or assigned variables, so those see it after the null
// handling below.
Ev State::EvalPipeline(const Ev& dot, const PipeNode* pipe) {
  At(pipe);
  Ev value;
  const Ev* final = nullptr;
  for (const auto& cmd : pipe->cmds) {
    value = EvalCommand(dot, cmd.get(), final);
    // A nil interface result is no value at all, as in Go.
    if (value.value.IsNull()) value.valid = false;
    // A finished pipeline has lost the interface type. If x holds an int in a map, {{.x.y}}
    // reports type interface {}, but {{with .x}}{{.y}}{{end}} reports type int.
    value.iface = false;
    final = &value;
  }
  for (const auto& var : pipe->decl) {
    if (pipe->is_assign) {
      SetVar(var->ident[0], value);
    } else {
      PushVar(var->ident[0], value);
    }
  }
  return value;
}

// Picks the evaluator by the command's first word. The first switch covers the kinds that handle
// arguments themselves, plus a parenthesised pipeline; the second covers plain values, which take
// none.
Ev State::EvalCommand(const Ev& dot, const CommandNode* cmd, const Ev* final) {
  const Node* first = cmd->args[0].get();
  std::span<const NodePtr> args = cmd->args;
  switch (first->type) {
    case NodeType::kField: return EvalFieldNode(dot, static_cast<const FieldNode*>(first), args, final);
    case NodeType::kChain: return EvalChainNode(dot, static_cast<const ChainNode*>(first), args, final);
    case NodeType::kIdentifier: return EvalFunction(dot, static_cast<const IdentifierNode*>(first), cmd, args, final);
    case NodeType::kPipe: NotAFunction(args, final); return EvalPipeline(dot, static_cast<const PipeNode*>(first));
    case NodeType::kVariable: return EvalVariableNode(dot, static_cast<const VariableNode*>(first), args, final);
    default: break;
  }
  At(first);
  NotAFunction(args, final);
  switch (first->type) {
    case NodeType::kBool: return Ev{Value(static_cast<const BoolNode*>(first)->value)};
    case NodeType::kDot: return dot;
    case NodeType::kNil: Errorf("nil is not a command");
    case NodeType::kNumber: return IdealConstant(static_cast<const NumberNode*>(first));
    case NodeType::kString: return Ev{Value(static_cast<const StringNode*>(first)->text)};
    default: break;
  }
  Errorf(fmt::format("can't evaluate command {}", Quote(first->String())));
}

// Chooses the type of a constant that has no parameter type to guide it: float64 if it is written
// as a float, otherwise int.
Ev State::IdealConstant(const NumberNode* n) {
  At(n);
  std::string_view text = n->text;
  // The letter e alone does not make a float: 0x1e and the rune 'e' both contain it yet are
  // integers, while 1e3 is a float. A hex number with a p exponent is a float too, so it is
  // excluded here.
  bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                 text.find_first_of("pP") == std::string_view::npos;
  bool rune_int = !text.empty() && text[0] == '\'';
  if (n->is_float && !hex_int && !rune_int && text.find_first_of(".eEpP") != std::string_view::npos) {
    return Ev{Value(n->float64)};
  }
  if (n->is_int) return Ev{Value::Int(n->int64, NumType::kInt)};
  // Reached by a constant that fits uint64 but not int64, such as 18446744073709551615. Untyped
  // constants become int, so it is refused rather than wrapped.
  if (n->is_uint) Errorf(fmt::format("{} overflows int", text));
  return Ev{Value(), false};
}

Ev State::EvalFieldNode(const Ev& dot, const FieldNode* f, std::span<const NodePtr> args, const Ev* final) {
  At(f);
  return EvalFieldChain(dot, dot, f, f->ident, args, final);
}

Ev State::EvalChainNode(const Ev& dot, const ChainNode* c, std::span<const NodePtr> args, const Ev* final) {
  At(c);
  if (c->field.empty()) Errorf("internal error: no fields in evalChainNode");
  if (c->node->type == NodeType::kNil) {
    Errorf(fmt::format("indirection through explicit nil in {}", c->String()));
  }
  // The part in parentheses is evaluated first, and its result becomes the receiver of the field
  // names that follow.
  Ev pipe = EvalArgValue(dot, c->node.get());
  return EvalFieldChain(dot, std::move(pipe), c, c->field, args, final);
}

Ev State::EvalVariableNode(const Ev& dot, const VariableNode* v, std::span<const NodePtr> args, const Ev* final) {
  At(v);
  const Ev& value = VarValue(v->ident[0]);
  if (v->ident.size() == 1) {
    NotAFunction(args, final);
    return value;
  }
  // The receiver parameter is taken by value, so this copies the variable out of vars_. Evaluating
  // arguments can push variables and move the vector's storage, which would leave a reference
  // dangling.
  return EvalFieldChain(dot, value, v, std::span(v->ident).subspan(1), args, final);
}

// Only the last name receives the arguments: in {{.a.b.c 1}}, a and b are read without any and c
// is called with 1. The name list must not be empty, or n - 1 would wrap.
Ev State::EvalFieldChain(const Ev& dot, Ev receiver, const Node* node, std::span<const std::string> ident,
                         std::span<const NodePtr> args, const Ev* final) {
  size_t n = ident.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    receiver = EvalField(dot, ident[i], node, {}, nullptr, receiver);
  }
  return EvalField(dot, ident[n - 1], node, args, final, receiver);
}

// Resolves one name on one receiver: a method or field of a record, or a key of a map. Other kinds
// end in the error at the bottom.
Ev State::EvalField(const Ev& dot, std::string_view name, const Node* node, std::span<const NodePtr> args,
                    const Ev* final, const Ev& receiver) {
  MissingKey mk = tmpl_->common->missing_key;
  // Missing values spread along a chain. If a is absent, .a.b also gives no value, unless missing
  // keys are set to be errors.
  if (!receiver.valid) {
    if (mk == MissingKey::kError) Errorf(fmt::format("nil data; no entry for key {}", Quote(name)));
    return Ev{Value(), false};
  }
  const Value& r = receiver.value;
  bool has_args = args.size() > 1 || final != nullptr;
  switch (r.kind()) {
    case Kind::kNull: Errorf(fmt::format("nil pointer evaluating interface {{}}.{}", name));
    case Kind::kRecord: {
      const value::RecordRef& ref = r.AsRecord();
      if (ref.type == nullptr || ref.object == nullptr) break;
      // Methods win over fields of the same name. A mutating method is passed over when the record
      // is not mutable; the name is then tried as a field and, failing that, reported as one that
      // can't be evaluated.
      if (const auto* mp = ref.type->FindMethod(name); mp != nullptr && (!mp->method->mutates || ref.is_mutable)) {
        return EvalMethod(dot, receiver, *mp->method, name, node, args, final);
      }
      if (const auto* fp = ref.type->FindField(name)) {
        if (has_args) {
          Errorf(fmt::format("{} has arguments but cannot be invoked as function", name));
        }
        Ev field{value::GetPath(ref, *fp)};
        // An absent optional list is what a nil slice is to Go.
        field.nil_list = field.value.IsNull() && fp->field().access->GoType().starts_with("*[]");
        return field;
      }
      break;
    }
    case Kind::kMap: {
      if (has_args) Errorf(fmt::format("{} is not a method but has arguments", name));
      const Value* found = r.AsMap().Find(name);
      // A key that is present but holds null stays valid, unlike a missing one. With a set to
      // null, .a.b fails with the nil pointer error above; with a missing under kDefault, it gives
      // no value.
      if (found != nullptr) return Ev{*found, true, true};
      switch (mk) {
        case MissingKey::kDefault: return Ev{Value(), false};
        case MissingKey::kZero: return Ev{Value(), true};
        case MissingKey::kError: Errorf(fmt::format("map has no entry for key {}", Quote(name)));
      }
      break;
    }
    default: break;
  }
  Errorf(
      fmt::format("can't evaluate field {} in type {}", name, receiver.iface ? "interface {}" : value::GoTypeName(r)));
}

// Registered functions are looked up first, so one with the same name as a builtin replaces it.
// The cmd node is kept for error messages: the whole command, or just the identifier when it is
// used as an argument.
Ev State::EvalFunction(const Ev& dot, const IdentifierNode* n, const Node* cmd, std::span<const NodePtr> args,
                       const Ev* final) {
  At(n);
  if (const Function* fn = tmpl_->common->FindFunction(n->ident)) {
    return EvalCall(dot, *fn, n->ident, cmd, args, final);
  }
  if (const Builtin* b = FindBuiltin(n->ident)) {
    return EvalBuiltin(dot, *b, n->ident, cmd, args, final);
  }
  Errorf(fmt::format("{} is not a defined function", Quote(n->ident)));
}

// The parameter types for which a nil literal or a missing value is accepted and passed as null;
// the others raise an error.
bool CanBeNil(ArgType t) { return t == ArgType::kAny || t == ArgType::kList || t == ArgType::kMap; }

// Checks a computed value against a parameter type without converting it: an int is refused for an
// int64 parameter. Constants take another path, in EvalArg, where the parameter type decides the
// type they get.
Value State::ValidateType(const Ev& v, ArgType type) {
  if (!v.valid) {
    if (CanBeNil(type)) return Value();
    Errorf(fmt::format("invalid value; expected {}", ArgTypeName(type)));
  }
  const Value& x = v.value;
  bool ok = false;
  switch (type) {
    case ArgType::kAny: return x;
    case ArgType::kString: ok = x.IsString(); break;
    case ArgType::kInt: ok = x.IsInt() && x.num_type() == NumType::kInt; break;
    case ArgType::kInt64: ok = x.IsInt() && x.num_type() == NumType::kInt64; break;
    case ArgType::kInt32: ok = x.IsInt() && x.num_type() == NumType::kInt32; break;
    case ArgType::kFloat64: ok = x.IsFloat() && x.num_type() == NumType::kFloat64; break;
    case ArgType::kBool: ok = x.IsBool(); break;
    // []string and []int do not pass for []interface {} in Go.
    case ArgType::kList: ok = x.IsList() && x.elem_type() == value::ElemType::kAny; break;
    case ArgType::kMap: ok = x.IsMap(); break;
  }
  if (ok) return x;
  // A valid null, such as a map entry that holds null, has no concrete type to name and is
  // reported as interface {}.
  std::string got = x.IsNull() ? "interface {}" : value::GoTypeName(x);
  Errorf(fmt::format("wrong type for value; expected {}; got {}", ArgTypeName(type), got));
}

// Evaluates a node that is not a constant; constants go through EvalArg.
Ev State::EvalArgValue(const Ev& dot, const Node* n) {
  At(n);
  switch (n->type) {
    case NodeType::kDot: return dot;
    case NodeType::kNil: return Ev{Value(), true};
    case NodeType::kField: {
      auto* f = static_cast<const FieldNode*>(n);
      return EvalFieldChain(dot, dot, f, f->ident, {}, nullptr);
    }
    case NodeType::kVariable: return EvalVariableNode(dot, static_cast<const VariableNode*>(n), {}, nullptr);
    case NodeType::kPipe: return EvalPipeline(dot, static_cast<const PipeNode*>(n));
    case NodeType::kIdentifier: return EvalFunction(dot, static_cast<const IdentifierNode*>(n), n, {}, nullptr);
    case NodeType::kChain: return EvalChainNode(dot, static_cast<const ChainNode*>(n), {}, nullptr);
    default: return EvalEmptyInterface(dot, n);
  }
}

// Evaluates one argument for a parameter of known type. Computed nodes are evaluated and then
// checked; constants are built directly in the wanted type, so the literal 5 becomes an int64 for
// a kInt64 parameter and a float64 for a kFloat64 one.
Value State::EvalArg(const Ev& dot, ArgType type, const Node* n) {
  At(n);
  switch (n->type) {
    case NodeType::kDot:
    case NodeType::kField:
    case NodeType::kVariable:
    case NodeType::kPipe:
    case NodeType::kIdentifier:
    case NodeType::kChain: return ValidateType(EvalArgValue(dot, n), type);
    case NodeType::kNil:
      if (CanBeNil(type)) return Value();
      Errorf(fmt::format("cannot assign nil to {}", ArgTypeName(type)));
    default: break;
  }
  switch (type) {
    case ArgType::kBool:
      if (n->type == NodeType::kBool) return Value(static_cast<const BoolNode*>(n)->value);
      Errorf(fmt::format("expected bool; found {}", n->String()));
    case ArgType::kFloat64:
      if (n->type == NodeType::kNumber && static_cast<const NumberNode*>(n)->is_float) {
        return Value(static_cast<const NumberNode*>(n)->float64);
      }
      Errorf(fmt::format("expected float; found {}", n->String()));
    case ArgType::kInt:
    case ArgType::kInt64:
      if (n->type == NodeType::kNumber && static_cast<const NumberNode*>(n)->is_int) {
        return Value::Int(static_cast<const NumberNode*>(n)->int64,
                          type == ArgType::kInt ? NumType::kInt : NumType::kInt64);
      }
      Errorf(fmt::format("expected integer; found {}", n->String()));
    case ArgType::kInt32:
      if (n->type == NodeType::kNumber && static_cast<const NumberNode*>(n)->is_int) {
        int64_t i = static_cast<const NumberNode*>(n)->int64;
        // Go would wrap the constant silently; a value that does not fit is
        // refused instead, in the compiler's words.
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) {
          Errorf(fmt::format("constant {} overflows int32", n->String()));
        }
        return Value::Int(i, NumType::kInt32);
      }
      Errorf(fmt::format("expected integer; found {}", n->String()));
    case ArgType::kString:
      if (n->type == NodeType::kString) return Value(static_cast<const StringNode*>(n)->text);
      Errorf(fmt::format("expected string; found {}", n->String()));
    case ArgType::kAny: return EvalEmptyInterface(dot, n).value;
    default: break;
  }
  // Reached when a bool, number or string constant is given for a list or map parameter.
  Errorf(fmt::format("can't handle {} for arg of type {}", n->String(), ArgTypeName(type)));
}

Ev State::EvalEmptyInterface(const Ev& dot, const Node* n) {
  At(n);
  switch (n->type) {
    case NodeType::kBool: return Ev{Value(static_cast<const BoolNode*>(n)->value)};
    case NodeType::kNumber: return IdealConstant(static_cast<const NumberNode*>(n));
    case NodeType::kString: return Ev{Value(static_cast<const StringNode*>(n)->text)};
    // Both callers, EvalArg and EvalArgValue, deal with nil before they come here.
    case NodeType::kNil: Errorf("evalEmptyInterface: nil (can't happen)");
    default: return EvalArgValue(dot, n);
  }
}

// Calls a registered function: checks the argument count, evaluates the arguments from left to
// right, appends the piped value and wraps any error with the function's name. All checks on count
// come first, so a wrong call evaluates no argument.
Ev State::EvalCall(const Ev& dot, const Function& fn, std::string_view name, const Node* node,
                   std::span<const NodePtr> args, const Ev* final) {
  if (!args.empty()) args = args.subspan(1);
  size_t num_in = args.size() + (final ? 1 : 0);
  size_t nparams = fn.params.size();
  size_t num_fixed = args.size();
  if (fn.variadic) {
    // For a variadic function the last entry of params is the type of each repeated argument, so
    // params must hold at least one entry; the subtraction is unsigned.
    num_fixed = nparams - 1;
    if (num_in < num_fixed) {
      Errorf(fmt::format("wrong number of args for {}: want at least {} got {}", name, nparams - 1, args.size()));
    }
  } else if (num_in != nparams) {
    Errorf(fmt::format("wrong number of args for {}: want {} got {}", name, nparams, num_in));
  }
  std::vector<Value> argv;
  argv.reserve(num_in);
  size_t i = 0;
  for (; i < num_fixed && i < args.size(); ++i) argv.push_back(EvalArg(dot, fn.params[i], args[i].get()));
  if (fn.variadic) {
    for (; i < args.size(); ++i) argv.push_back(EvalArg(dot, fn.params.back(), args[i].get()));
  }
  if (final) {
    // Finds the parameter that the piped value lands on. With parameters (string, any...), {{"a" |
    // f}} has num_in 1 and num_fixed 1, so index 0 is used and a string is required; {{"a" | f
    // "b"}} has num_in 2 and takes the repeated type.
    ArgType t = fn.variadic && num_in - 1 < num_fixed ? fn.params[num_in - 1] : fn.params.back();
    argv.push_back(ValidateType(*final, t));
  }
  core::Result<Value> r = fn.call ? fn.call(argv) : core::Result<Value>(Value());
  if (!r) {
    // Evaluating the arguments moved node_ to the last of them; this puts the location back on the
    // call itself.
    At(node);
    Errorf(fmt::format("error calling {}: {}", name, r.error().Message()));
  }
  return Ev{std::move(*r)};
}

// Works like EvalCall, but a method gives only an argument count, so arguments are passed as kAny
// and their types are not checked here.
Ev State::EvalMethod(const Ev& dot, const Ev& receiver, const value::Method& m, std::string_view name, const Node* node,
                     std::span<const NodePtr> args, const Ev* final) {
  if (!args.empty()) args = args.subspan(1);
  size_t num_in = args.size() + (final ? 1 : 0);
  size_t want = static_cast<size_t>(m.arity);
  if (m.variadic) {
    // In a variadic method the last of the arity slots is the repeated one: an arity of 2 needs at
    // least one argument.
    size_t fixed = want > 0 ? want - 1 : 0;
    if (num_in < fixed) {
      Errorf(fmt::format("wrong number of args for {}: want at least {} got {}", name, fixed, args.size()));
    }
  } else if (num_in != want) {
    Errorf(fmt::format("wrong number of args for {}: want {} got {}", name, want, num_in));
  }
  std::vector<Value> argv;
  argv.reserve(num_in);
  for (const auto& a : args) argv.push_back(EvalArg(dot, ArgType::kAny, a.get()));
  if (final) argv.push_back(ValidateType(*final, ArgType::kAny));
  core::Result<Value> r = value::CallMethod(receiver.value, name, argv);
  if (!r) {
    At(node);
    Errorf(fmt::format("error calling {}: {}", name, r.error().Message()));
  }
  return Ev{std::move(*r)};
}

// Unlike EvalCall, it hands over Ev values rather than plain ones, so a builtin can still see that
// an argument is missing.
Ev State::EvalBuiltin(const Ev& dot, const Builtin& b, std::string_view name, const Node* node,
                      std::span<const NodePtr> args, const Ev* final) {
  if (!args.empty()) args = args.subspan(1);
  size_t num_in = args.size() + (final ? 1 : 0);
  if (b.variadic) {
    if (num_in < b.fixed) {
      Errorf(fmt::format("wrong number of args for {}: want at least {} got {}", name, b.fixed, args.size()));
    }
  } else if (num_in != b.fixed) {
    Errorf(fmt::format("wrong number of args for {}: want {} got {}", name, b.fixed, num_in));
  }
  if (b.kind == BuiltinKind::kAnd || b.kind == BuiltinKind::kOr) {
    // Short-circuit: the deciding value is the result.
    bool is_or = b.kind == BuiltinKind::kOr;
    Ev v;
    for (const auto& a : args) {
      v = EvalArgValue(dot, a.get());
      // Later arguments are not evaluated once the result is known: {{and 0 (f)}} returns 0
      // without calling f, and {{or 0 "x"}} returns "x". If none decides, the last value is the
      // result.
      if (IsTrue(v) == is_or) return v;
    }
    // The piped value was computed before this call, so it cannot be skipped, but it counts only
    // when no written argument decided.
    if (final) v = *final;
    return v;
  }
  std::vector<Ev> argv;
  argv.reserve(num_in);
  for (size_t i = 0; i < args.size(); ++i) {
    if (b.string_first && i == 0) {
      argv.push_back(Ev{EvalArg(dot, ArgType::kString, args[i].get())});
    } else {
      argv.push_back(EvalArgValue(dot, args[i].get()));
    }
  }
  if (final) {
    // With {{"%d" | printf}} the piped value is itself the format, so it gets the string check
    // that otherwise applies to the first written argument.
    if (b.string_first && argv.empty()) {
      argv.push_back(Ev{ValidateType(*final, ArgType::kString)});
    } else {
      argv.push_back(*final);
    }
  }
  core::Result<Ev> r = CallBuiltin(b, argv);
  if (!r) {
    At(node);
    Errorf(fmt::format("error calling {}: {}", name, r.error().Message()));
  }
  return std::move(*r);
}

void State::PrintValue(const Node* n, const Ev& v) {
  At(n);
  // Pipelines turn null into no value, so a nil result and a missing key print the same text.
  if (!v.valid) {
    out_ += "<no value>";
    return;
  }
  AppendPrint(out_, v.value);
}

// Entry point: turns the exceptions used inside into a Status. Output is appended as execution
// proceeds, so after an error out still holds the text written up to that point.
core::Status Executor::Run(const Template::Impl& t, std::string& out, const Value& data) {
  State s(&t, out);
  // Null data makes dot a missing value, so {{.}} prints <no value> and field access on it follows
  // the missing-key setting.
  Ev dot{data, !data.IsNull()};
  s.PushVar("$", dot);
  try {
    // Checked inside the try block because Errorf throws. No node has been visited yet, so the
    // message has the short form without a location.
    if (!t.tree || !t.tree->root) {
      s.Errorf(fmt::format("{} is an incomplete or empty template", Quote(t.name)));
    }
    s.Walk(dot, t.tree->root.get());
  } catch (const ExecFailure& f) {
    return f.error;
  } catch (const std::exception& e) {
    // Covers exceptions from the standard library or from called functions, which carry no
    // template location; only the name is added.
    return core::New(fmt::format("template: {}: {}", t.name, e.what()));
  }
  return {};
}

bool Executor::IsBuiltin(std::string_view name) { return FindBuiltin(name) != nullptr; }

}  // namespace platform::tmpl
