/*
 * Turns dynamic values into operands for the core formatter and prints them the way Go's fmt does.
 * Null, booleans, numbers, strings and durations become plain operands, while the remaining kinds
 * are wrapped in an adapter that the formatter calls back. For lists and maps the adapter converts
 * each element through the same ToFormatArg, so nested values recurse with the verb unchanged.
 * Operands refer to their adapters, so the deque that owns them has to live until formatting is
 * done.
 */
#include "platform/template/fmtvalue.h"

namespace platform::tmpl {

using core::FormatArg;
using core::Formattable;
using core::Formatter;
using value::Kind;
using value::NumType;
using value::Value;

namespace {

// Carries the Go width and signedness over to the operand; a type outside the integer ones falls
// back to plain int.
FormatArg::Kind IntKind(NumType t) {
  switch (t) {
    case NumType::kInt: return FormatArg::Kind::kInt;
    case NumType::kInt8: return FormatArg::Kind::kInt8;
    case NumType::kInt16: return FormatArg::Kind::kInt16;
    case NumType::kInt32: return FormatArg::Kind::kInt32;
    case NumType::kInt64: return FormatArg::Kind::kInt64;
    case NumType::kUint: return FormatArg::Kind::kUint;
    case NumType::kUint8: return FormatArg::Kind::kUint8;
    case NumType::kUint16: return FormatArg::Kind::kUint16;
    case NumType::kUint32: return FormatArg::Kind::kUint32;
    case NumType::kUint64: return FormatArg::Kind::kUint64;
    case NumType::kUintptr: return FormatArg::Kind::kUintptr;
    default: return FormatArg::Kind::kInt;
  }
}

// Lists, maps, records, times and number texts: printed element by
// element through the formatter, as Go's fmt walks them by reflection.
class ValueFormattable final : public Formattable {
 public:
  explicit ValueFormattable(const Value& v) : v_(v) {}

  std::string TypeName() const override { return value::GoTypeName(v_); }

  // Number texts and times have a ready string form. The empty optional for the other kinds leaves
  // their output to Format.
  std::optional<std::string> String() const override {
    switch (v_.kind()) {
      case Kind::kNumber: return std::string(v_.AsNumberText());
      case Kind::kTime: return value::TimeString(v_.AsTime());
      default: return std::nullopt;
    }
  }

  // Writes brackets and separators itself and passes the verb on to the elements, so a list of 1
  // and 2 under %d comes out as "[1 2]".
  void Format(Formatter& f, char32_t verb) const override {
    switch (v_.kind()) {
      case Kind::kList: {
        f.WriteByte('[');
        bool first = true;
        for (const Value& e : v_.AsList()) {
          if (!first) f.WriteByte(' ');
          first = false;
          PrintNested(f, e, verb);
        }
        f.WriteByte(']');
        return;
      }
      case Kind::kMap: {
        f.Write("map[");
        bool first = true;
        // Walks the entries in sorted order, so the output does not depend on the order of
        // insertion.
        for (const auto* entry : v_.AsMap().Sorted()) {
          if (!first) f.WriteByte(' ');
          first = false;
          f.Print(FormatArg(std::string_view(entry->first)), verb);
          f.WriteByte(':');
          PrintNested(f, entry->second, verb);
        }
        f.WriteByte(']');
        return;
      }
      case Kind::kRecord:
        // A record is printed as one padded text, so verbs meant for its parts, such as %d, are
        // reported as bad.
        if (verb == 'v' || verb == 's') {
          f.Pad(value::GoText(v_));
          return;
        }
        f.BadVerb(verb);
        return;
      default:
        f.BadVerb(verb);
        return;
    }
  }

 private:
  static void PrintNested(Formatter& f, const Value& e, char32_t verb) {
    // The adapter for this element is needed only until Print returns, so a local owner is enough.
    std::deque<std::unique_ptr<Formattable>> keep;
    f.Print(ToFormatArg(e, keep), verb);
  }
  Value v_;
};

}  // namespace

FormatArg ToFormatArg(const Value& v, std::deque<std::unique_ptr<Formattable>>& keep) {
  switch (v.kind()) {
    case Kind::kNull: return FormatArg();
    case Kind::kBool: return FormatArg(v.AsBool());
    case Kind::kInt: return FormatArg::Signed(v.AsInt(), IntKind(v.num_type()));
    case Kind::kUint: return FormatArg::Unsigned(v.AsUint(), IntKind(v.num_type()));
    case Kind::kFloat:
      // Narrowing keeps the operand a float32. The float32 nearest 0.1 is 0.10000000149011612 as a
      // double, and those extra digits would show if it were formatted as one.
      if (v.num_type() == NumType::kFloat32) return FormatArg(static_cast<float>(v.AsFloat()));
      return FormatArg(v.AsFloat());
    case Kind::kString: return FormatArg(v.AsString());
    case Kind::kDuration: return FormatArg(v.AsDuration());
    default:
      keep.push_back(std::make_unique<ValueFormattable>(v));
      // The operand refers to the adapter on the heap, which stays in place when keep grows.
      return FormatArg(*keep.back());
  }
}

FormatArgs::FormatArgs(std::span<const Value> values) {
  args_.reserve(values.size());
  for (const Value& v : values) args_.push_back(ToFormatArg(v, keep_));
}

std::string SprintValues(std::span<const Value> values) {
  // Named so that the adapters outlive the Sprint call that reads them.
  FormatArgs a(values);
  return core::Sprint(a.args());
}
std::string SprintlnValues(std::span<const Value> values) {
  FormatArgs a(values);
  return core::Sprintln(a.args());
}
std::string SprintfValues(std::string_view format, std::span<const Value> values) {
  FormatArgs a(values);
  return core::Sprintf(format, a.args());
}

}  // namespace platform::tmpl
