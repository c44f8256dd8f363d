/*
 * Evaluates the built-in template functions over Ev arguments by the rules of Go's text/template.
 * FindBuiltin gives the table entry for a name and CallBuiltin switches on its kind, leaving
 * comparison, indexing and slicing to helpers that return misuse as an error. An Ev can be empty
 * in two ways, with no value at all or with a null value, and Indirect folds the second into the
 * first before the helpers look at it. CallBuiltin reads its leading arguments without checking
 * how many there are, so the caller must have checked the count.
 */
#include "platform/template/builtins.h"

#include <fmt/format.h>

#include "platform/template/strconv.h"
#include "platform/url/escape.h"
#include "platform/value/format.h"

namespace platform::tmpl {

using value::Kind;
using value::NumType;

namespace {

struct NamedBuiltin {
  std::string_view name;
  Builtin b;
};

// Lookup scans the whole table, so the alphabetical order is for readers only. Entries have static
// lifetime, which lets FindBuiltin hand out pointers to them.
constexpr NamedBuiltin kBuiltins[] = {
    {"and", {BuiltinKind::kAnd, 1, true, false}},
    {"call", {BuiltinKind::kCall, 1, true, false}},
    {"eq", {BuiltinKind::kEq, 1, true, false}},
    {"ge", {BuiltinKind::kGe, 2, false, false}},
    {"gt", {BuiltinKind::kGt, 2, false, false}},
    {"html", {BuiltinKind::kHtml, 0, true, false}},
    {"index", {BuiltinKind::kIndex, 1, true, false}},
    {"js", {BuiltinKind::kJs, 0, true, false}},
    {"le", {BuiltinKind::kLe, 2, false, false}},
    {"len", {BuiltinKind::kLen, 1, false, false}},
    {"lt", {BuiltinKind::kLt, 2, false, false}},
    {"ne", {BuiltinKind::kNe, 2, false, false}},
    {"not", {BuiltinKind::kNot, 1, false, false}},
    {"or", {BuiltinKind::kOr, 1, true, false}},
    {"print", {BuiltinKind::kPrint, 0, true, false}},
    {"printf", {BuiltinKind::kPrintf, 1, true, true}},
    {"println", {BuiltinKind::kPrintln, 0, true, false}},
    {"slice", {BuiltinKind::kSlice, 1, true, false}},
    {"urlquery", {BuiltinKind::kUrlquery, 0, true, false}},
};

// Go's basic kinds for comparison; json.Number is a string and a Duration
// an int64 there.
enum class Basic { kInvalid, kBool, kInt, kFloat, kString, kUint };

// kInvalid stands for two things: no value at all, and a value of another kind such as a list or
// map. Eq has to look at valid again to tell them apart.
Basic BasicKind(const Ev& e) {
  if (!e.valid) return Basic::kInvalid;
  switch (e.value.kind()) {
    case Kind::kBool: return Basic::kBool;
    case Kind::kInt:
    case Kind::kDuration: return Basic::kInt;
    case Kind::kUint: return Basic::kUint;
    case Kind::kFloat: return Basic::kFloat;
    case Kind::kString:
    case Kind::kNumber: return Basic::kString;
    default: return Basic::kInvalid;
  }
}

// The value must be an int or a duration; a duration counts as its number of ticks.
int64_t IntOf(const Value& v) { return v.IsDuration() ? v.AsDuration().count() : v.AsInt(); }

// A nil interface arrives as "no value" after Go's indirectInterface.
Ev Indirect(const Ev& e) {
  if (e.valid && e.value.IsNull()) return Ev{Value(), false};
  return e;
}

const core::Error& ErrBadComparisonType() {
  // Built on first use and then shared by later failures.
  static const core::Error e = core::New("invalid type for comparison");
  return e;
}
const core::Error& ErrBadComparison() {
  static const core::Error e = core::New("incompatible types for comparison");
  return e;
}

std::string TypeOf(const Ev& e) { return e.valid ? value::GoTypeName(e.value) : "<nil>"; }

// True if the first argument equals any of the rest. It stops at the first match, so a bad
// argument after it goes unnoticed: eq 1 1 "a" is true, while eq 1 "a" 1 fails.
core::Result<bool> Eq(const Ev& a0, std::span<const Ev> rest) {
  Ev a = Indirect(a0);
  if (rest.empty()) return core::Fail(core::New("missing argument for comparison"));
  Basic k1 = BasicKind(a);
  for (const Ev& b0 : rest) {
    Ev b = Indirect(b0);
    Basic k2 = BasicKind(b);
    bool truth = false;
    if (k1 != k2) {
      if (k1 == Basic::kInt && k2 == Basic::kUint) {
        // The sign is tested before the cast, since -1 would turn into 18446744073709551615 and
        // could match a real unsigned value.
        truth = IntOf(a.value) >= 0 && static_cast<uint64_t>(IntOf(a.value)) == b.value.AsUint();
      } else if (k1 == Basic::kUint && k2 == Basic::kInt) {
        truth = IntOf(b.value) >= 0 && a.value.AsUint() == static_cast<uint64_t>(IntOf(b.value));
      } else if (a.valid && b.valid) {
        return core::Fail(ErrBadComparison());
      }
    } else {
      switch (k1) {
        case Basic::kBool: truth = a.value.AsBool() == b.value.AsBool(); break;
        case Basic::kFloat: truth = a.value.AsFloat() == b.value.AsFloat(); break;
        case Basic::kInt: truth = IntOf(a.value) == IntOf(b.value); break;
        case Basic::kUint: truth = a.value.AsUint() == b.value.AsUint(); break;
        case Basic::kString: truth = a.value.AsString() == b.value.AsString(); break;
        case Basic::kInvalid: {
          // Two missing values are equal; a missing value and a list or map are not.
          if (!a.valid || !b.valid) {
            truth = a.valid == b.valid;
            break;
          }
          // Both are present but of no basic kind, for example a list against a map.
          if (a.value.kind() != b.value.kind()) {
            return core::Fail(core::New(fmt::format("non-comparable types {}: {}, {}: {}", value::GoText(a.value),
                                                    TypeOf(a), TypeOf(b), value::GoText(b.value))));
          }
          // Lists and maps are refused even against their own kind, rather than compared by
          // content.
          if (b.value.IsList() || b.value.IsMap()) {
            return core::Fail(core::New(fmt::format("non-comparable type {}: {}", value::GoText(b.value), TypeOf(b))));
          }
          truth = value::Equal(a.value, b.value);
          break;
        }
      }
    }
    if (truth) return true;
  }
  return false;
}

core::Result<bool> Lt(const Ev& a0, const Ev& b0) {
  Ev a = Indirect(a0), b = Indirect(b0);
  Basic k1 = BasicKind(a);
  // A missing value has no place in an order, so it fails here, although Eq accepts it.
  if (k1 == Basic::kInvalid) return core::Fail(ErrBadComparisonType());
  Basic k2 = BasicKind(b);
  if (k2 == Basic::kInvalid) return core::Fail(ErrBadComparisonType());
  if (k1 != k2) {
    if (k1 == Basic::kInt && k2 == Basic::kUint) {
      // A negative int is below any unsigned value; otherwise the cast keeps its value and both
      // sides compare as unsigned.
      return IntOf(a.value) < 0 || static_cast<uint64_t>(IntOf(a.value)) < b.value.AsUint();
    }
    if (k1 == Basic::kUint && k2 == Basic::kInt) {
      // The mirror case: a negative right side can never be above an unsigned left side.
      return IntOf(b.value) >= 0 && a.value.AsUint() < static_cast<uint64_t>(IntOf(b.value));
    }
    return core::Fail(ErrBadComparison());
  }
  switch (k1) {
    // Booleans can be equal but have no order.
    case Basic::kBool: return core::Fail(ErrBadComparisonType());
    case Basic::kFloat: return a.value.AsFloat() < b.value.AsFloat();
    case Basic::kInt: return IntOf(a.value) < IntOf(b.value);
    case Basic::kUint: return a.value.AsUint() < b.value.AsUint();
    // Number text lands here too and compares as text, so "10" is below "9".
    case Basic::kString: return a.value.AsString() < b.value.AsString();
    default: return core::Fail(ErrBadComparisonType());
  }
}

core::Result<bool> Le(const Ev& a, const Ev& b) {
  auto lt = Lt(a, b);
  // An error and a true result both go back as they are; only a plain false needs the test for
  // equality.
  if (!lt || *lt) return lt;
  return Eq(a, std::span<const Ev>(&b, 1));
}

// Go's indexArg: an integer index within cap.
core::Result<int64_t> IndexArg(const Ev& e, size_t cap) {
  Ev i = Indirect(e);
  int64_t x;
  if (!i.valid) return core::Fail(core::New("cannot index slice/array with nil"));
  if (i.value.IsInt()) {
    x = i.value.AsInt();
  } else if (i.value.IsUint()) {
    // An unsigned value above the int64 range becomes negative here and is refused by the range
    // test below.
    x = static_cast<int64_t>(i.value.AsUint());
  } else if (i.value.IsDuration()) {
    x = i.value.AsDuration().count();
  } else {
    return core::Fail(core::New(fmt::format("cannot index slice/array with type {}", value::GoTypeName(i.value))));
  }
  // An index equal to cap is let through, because a slice may end there. Index, which needs an
  // element at that place, makes its own stricter test.
  if (x < 0 || static_cast<uint64_t>(x) > cap) {
    return core::Fail(core::New(fmt::format("index out of range: {}", x)));
  }
  return x;
}

core::Result<Ev> Index(const Ev& item0, std::span<const Ev> indexes) {
  Ev item = Indirect(item0);
  if (!item.valid) return core::Fail(core::New("index of untyped nil"));
  // Each index applies to the result of the one before, so index x 1 2 means x[1][2]. With no
  // indexes the item itself comes back.
  for (const Ev& idx : indexes) {
    // Stops a walk that has reached a null, for example when an earlier index named a missing map
    // key.
    if (!item.valid || item.value.IsNull()) return core::Fail(core::New("index of nil pointer"));
    // v refers into item, so each case must build the next Ev in full before assigning it to item.
    const Value& v = item.value;
    switch (v.kind()) {
      case Kind::kList:
      case Kind::kString: {
        size_t len = v.IsList() ? v.AsList().size() : v.AsString().size();
        auto x = IndexArg(idx, len);
        if (!x) return core::Fail(x.error());
        if (static_cast<size_t>(*x) >= len) {
          // Go's reflect panics here; its message is what the caller sees.
          return core::Fail(
              core::New(v.IsList() ? "reflect: slice index out of range" : "reflect: string index out of range"));
        }
        if (v.IsList()) {
          item = Ev{v.AsList()[static_cast<size_t>(*x)], true, true};
        } else {
          // Indexing text gives one byte as a number, not a character: index "abc" 1 is 98.
          item = Ev{Value::Uint(static_cast<unsigned char>(v.AsString()[*x]), NumType::kUint8)};
        }
        break;
      }
      case Kind::kMap: {
        Ev key = Indirect(idx);
        if (!key.valid) {
          return core::Fail(core::New("value is nil; should be of type string"));
        }
        if (!key.value.IsString()) {
          return core::Fail(
              core::New(fmt::format("value has type {}; should be string", value::GoTypeName(key.value))));
        }
        const Value* found = v.AsMap().Find(key.value.AsString());
        // A missing key gives a null that still counts as valid, not an error. It fails only if a
        // further index is applied to it.
        item = found ? Ev{*found, true, true} : Ev{Value(), true, true};
        break;
      }
      default: return core::Fail(core::New(fmt::format("can't index item of type {}", value::GoTypeName(v))));
    }
  }
  return item;
}

core::Result<Ev> Slice(const Ev& item0, std::span<const Ev> indexes) {
  Ev item = Indirect(item0);
  if (!item.valid) return core::Fail(core::New("slice of untyped nil"));
  if (indexes.size() > 3) {
    return core::Fail(core::New(fmt::format("too many slice indexes: {}", indexes.size())));
  }
  const Value& v = item.value;
  size_t cap;
  if (v.IsString()) {
    if (indexes.size() == 3) return core::Fail(core::New("cannot 3-index slice a string"));
    cap = v.AsString().size();
  } else if (v.IsList()) {
    cap = v.AsList().size();
  } else {
    return core::Fail(core::New(fmt::format("can't slice item of type {}", value::GoTypeName(v))));
  }
  // Defaults for indexes left out: from the start to the end, so slice x alone takes the whole.
  size_t idx[3] = {0, cap, cap};
  for (size_t i = 0; i < indexes.size(); ++i) {
    // The end itself is allowed, so slice "abc" 3 gives an empty text.
    auto x = IndexArg(indexes[i], cap);
    if (!x) return core::Fail(x.error());
    idx[i] = static_cast<size_t>(*x);
  }
  if (idx[0] > idx[1]) {
    return core::Fail(core::New(fmt::format("invalid slice index: {} > {}", idx[0], idx[1])));
  }
  // The third index is only checked against the second; it does not change which elements are
  // taken.
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return core::Fail(core::New(fmt::format("invalid slice index: {} > {}", idx[1], idx[2])));
  }
  // Positions count bytes, so slice "hello" 1 3 gives "el", and a cut may fall inside a multi-byte
  // character.
  if (v.IsString()) return Ev{Value(v.AsString().substr(idx[0], idx[1] - idx[0]))};
  const value::List& list = v.AsList();
  // A slice of a typed list keeps its element type, as in Go.
  return Ev{Value::TypedList(
      value::List(list.begin() + static_cast<ptrdiff_t>(idx[0]), list.begin() + static_cast<ptrdiff_t>(idx[1])),
      v.elem_type())};
}

// Go's evalArgs for html, js and urlquery: one string as is, otherwise the
// Sprint of the arguments.
std::string EvalArgsText(std::span<const Ev> args) {
  // A single string skips the formatter and reaches the escaper unchanged.
  if (args.size() == 1 && args[0].valid && args[0].value.IsString()) {
    return std::string(args[0].value.AsString());
  }
  // Go's printableValue turns a nil argument into "<no value>" here.
  std::vector<Value> values;
  values.reserve(args.size());
  for (const Ev& a : args) {
    // Missing and null arguments are treated alike here, unlike in AnyValues, which passes on a
    // null value.
    values.push_back(a.valid && !a.value.IsNull() ? a.value : Value("<no value>"));
  }
  return value::SprintValues(values);
}

std::vector<Value> AnyValues(std::span<const Ev> args) {
  std::vector<Value> values;
  values.reserve(args.size());
  // A missing argument becomes a null value instead of being dropped, so that later ones keep
  // their positions for the verbs of printf.
  for (const Ev& a : args) values.push_back(a.valid ? a.value : Value());
  return values;
}

}  // namespace

const Builtin* FindBuiltin(std::string_view name) {
  for (const auto& nb : kBuiltins) {
    // The pointer leads into the static table; the caller does not own it.
    if (nb.name == name) return &nb.b;
  }
  return nullptr;
}

// Works byte by byte, which suits UTF-8: the characters replaced are all ASCII, and the bytes of
// longer characters never look like ASCII.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      // A NUL byte becomes U+FFFD, the replacement character, written as its three UTF-8 bytes.
      case '\0': out += "\xEF\xBF\xBD"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes ASCII by fixed rules, one byte at a time, and decodes the rest as runes, because whether
// those stay depends on the whole character and not on its bytes.
std::string JsEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '<': out += "\\u003C"; break;
        case '>': out += "\\u003E"; break;
        case '&': out += "\\u0026"; break;
        case '=': out += "\\u003D"; break;
        default:
          if (c < ' ') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t w;
    // w receives the number of bytes the rune takes up; the loop moves on by it, so it must be at
    // least 1.
    char32_t r = DecodeRune(s, i, &w);
    if (IsPrint(r)) {
      // Printable runes are copied as their original bytes, not encoded again.
      out.append(s.substr(i, w));
    } else {
      out += fmt::format("\\u{:04X}", static_cast<uint32_t>(r));
    }
    i += w;
  }
  return out;
}

std::string QueryEscape(std::string_view s) { return url::QueryEscape(s); }

// Adds to the end of out and keeps what is already there. Strings and ints are written directly,
// other kinds by the general formatter.
void AppendPrint(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kString: out += v.AsString(); return;
    case Kind::kInt: fmt::format_to(std::back_inserter(out), "{}", v.AsInt()); return;
    default: value::AppendGoText(out, v);
  }
}

core::Result<Ev> CallBuiltin(const Builtin& b, std::span<const Ev> args) {
  switch (b.kind) {
    case BuiltinKind::kAnd:
    // Truth is not tested here: the last argument given is the result. The caller must therefore
    // stop at the argument that decides; for and 0 5 it passes just the 0, as passing both would
    // give 5.
    case BuiltinKind::kOr: return args.empty() ? Ev{Value(), false} : args.back();
    case BuiltinKind::kNot: return Ev{Value(!IsTrue(Indirect(args[0])))};
    case BuiltinKind::kLen: {
      const Ev& a = args[0];
      if (!a.valid) {
        return core::Fail(core::New("reflect: call of reflect.Value.Type on zero Value"));
      }
      // A null marked as a nil list has length 0; any other null fails on the next line, so this
      // test must come first.
      if (a.value.IsNull() && a.nil_list) return Ev{Value(static_cast<int>(0))};
      if (a.value.IsNull()) return core::Fail(core::New("len of nil pointer"));
      // Number text is measured as text: 12.5 has length 4.
      if (a.value.IsNumberText()) return Ev{Value(static_cast<int>(a.value.AsNumberText().size()))};
      auto n = a.value.Len();
      if (!n) {
        return core::Fail(core::New(fmt::format("len of type {}", value::GoTypeName(a.value))));
      }
      return Ev{Value(static_cast<int>(*n))};
    }
    case BuiltinKind::kIndex: return Index(args[0], args.subspan(1));
    case BuiltinKind::kSlice: return Slice(args[0], args.subspan(1));
    case BuiltinKind::kEq: {
      auto r = Eq(args[0], args.subspan(1));
      if (!r) return core::Fail(r.error());
      return Ev{Value(*r)};
    }
    case BuiltinKind::kNe: {
      // Takes exactly one argument to compare with, so ne has no form with several values as eq
      // does.
      auto r = Eq(args[0], args.subspan(1, 1));
      if (!r) return core::Fail(r.error());
      return Ev{Value(!*r)};
    }
    case BuiltinKind::kLt: {
      auto r = Lt(args[0], args[1]);
      if (!r) return core::Fail(r.error());
      return Ev{Value(*r)};
    }
    case BuiltinKind::kLe: {
      auto r = Le(args[0], args[1]);
      if (!r) return core::Fail(r.error());
      return Ev{Value(*r)};
    }
    case BuiltinKind::kGt: {
      // gt is computed as the opposite of le, and ge below as the opposite of lt. An error is
      // passed on before the result is negated, so incompatible types never turn into true.
      auto r = Le(args[0], args[1]);
      if (!r) return core::Fail(r.error());
      return Ev{Value(!*r)};
    }
    case BuiltinKind::kGe: {
      auto r = Lt(args[0], args[1]);
      if (!r) return core::Fail(r.error());
      return Ev{Value(!*r)};
    }
    case BuiltinKind::kPrint: return Ev{Value(value::SprintValues(AnyValues(args)))};
    case BuiltinKind::kPrintln: return Ev{Value(value::SprintlnValues(AnyValues(args)))};
    case BuiltinKind::kPrintf: {
      std::vector<Value> rest = AnyValues(args.subspan(1));
      // The format is read as a string with no test here, so the caller must have made sure that
      // the first argument is one.
      return Ev{Value(value::SprintfValues(args[0].value.AsString(), rest))};
    }
    // The arguments are joined into one text first and escaped after that, so the escaping also
    // covers what the formatter adds.
    case BuiltinKind::kHtml: return Ev{Value(HtmlEscape(EvalArgsText(args)))};
    case BuiltinKind::kJs: return Ev{Value(JsEscape(EvalArgsText(args)))};
    case BuiltinKind::kUrlquery: return Ev{Value(QueryEscape(EvalArgsText(args)))};
    case BuiltinKind::kCall: {
      // Values hold no functions, so there is never anything to call.
      Ev fn = Indirect(args[0]);
      // Both ways out of this case are errors; the test only chooses between the messages for a
      // nil and for a value that is no function.
      if (!fn.valid) return core::Fail(core::New("call of nil"));
      return core::Fail(core::New(fmt::format("non-function of type {}", value::GoTypeName(fn.value))));
    }
  }
  // Each case above returns, so this is reached only by a kind that has no case, and it yields no
  // value.
  return Ev{Value(), false};
}

}  // namespace platform::tmpl
