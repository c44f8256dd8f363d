/*
 * Formats Values by turning each one into a core::FormatArg and handing the list to core's Sprint
 * functions. Scalars become plain arguments; lists, maps, records and number texts go through a
 * ValueFormattable, which prints itself and wraps each nested element in a new FormatArgs one
 * level deeper. A FormatArgs owns the adapters and times its arguments were made from, so it has
 * to live until the formatting call returns.
 */
#include "platform/value/format.h"

#include <deque>
#include <memory>
#include <vector>

#include "platform/value/record.h"

namespace platform::value {

using core::FormatArg;
using core::Formattable;
using core::Formatter;

core::Time ToCoreTime(const TimeValue& t) {
  return core::Time::Unix(t.unix_seconds, t.nanos).In(t.offset_seconds, t.zone);
}

TimeValue FromCoreTime(const core::Time& t) { return TimeValue{t.Unix(), t.Nanosecond(), t.Offset(), t.ZoneName()}; }

namespace {

FormatArg::Kind IntKind(NumType t) {
  using K = FormatArg::Kind;
  // In the order of NumType.
  static constexpr K kKinds[] = {K::kInt,   K::kInt8,   K::kInt16,  K::kInt32,  K::kInt64,  K::kUint,
                                 K::kUint8, K::kUint16, K::kUint32, K::kUint64, K::kUintptr};
  auto i = static_cast<size_t>(t);
  // A NumType past the integer entries falls back to kInt instead of reading beyond the table.
  return i < std::size(kKinds) ? kKinds[i] : K::kInt;
}

// Keeps alive the adapters that the FormatArgs of one call point to.
class FormatArgs {
 public:
  FormatArgs() = default;
  explicit FormatArgs(std::span<const Value> values);
  std::span<const FormatArg> args() const { return args_; }

  // depth counts the lists, maps and records v sits inside.
  const FormatArg& Add(const Value& v, int depth = 0);

 private:
  // Deques, because push_back leaves their elements in place: a reference taken to an earlier time
  // stays valid as more are added.
  std::deque<std::unique_ptr<Formattable>> keep_;
  std::deque<core::Time> times_;
  std::vector<FormatArg> args_;
};

// Lists, maps, records and number texts, printed element by element
// through the formatter as Go's fmt walks them by reflection.
class ValueFormattable final : public Formattable {
 public:
  ValueFormattable(const Value& v, int depth) : v_(v), depth_(depth) {}

  std::string TypeName() const override { return GoTypeName(v_); }

  std::optional<std::string> String() const override {
    if (v_.IsNumberText()) return std::string(v_.AsNumberText());
    if (v_.IsRecord()) {
      const RecordRef& r = v_.AsRecord();
      const RecordType::MethodPath* mp = r.type->FindMethod("String");
      if (!mp) mp = r.type->FindMethod("Error");
      // The method must take no arguments and be callable on this record, so a mutating one needs
      // a mutable record. Error is looked up just when there is no String at all. A failed call or
      // a result that is not a string falls through to the element-wise layout.
      if (mp && mp->method->arity == 0 && !mp->method->variadic && (!mp->method->mutates || r.is_mutable)) {
        core::Result<Value> s = CallMethod(v_, mp->method->name, {});
        if (s && s->IsString()) return std::string(s->AsString());
      }
    }
    return std::nullopt;
  }

  // json.Number is a string type in Go.
  bool IsStringKind() const override { return v_.IsNumberText(); }

  void Format(Formatter& f, char32_t verb) const override {
    switch (v_.kind()) {
      // Passed as a plain string argument; going through Add would wrap the same number in another
      // adapter.
      case Kind::kNumber: f.PrintUnderlying(FormatArg(v_.AsNumberText()), verb); return;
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
        for (const Map::Entry* entry : v_.AsMap().Sorted()) {
          if (!first) f.WriteByte(' ');
          first = false;
          f.Print(FormatArg(std::string_view(entry->first)), verb);
          f.WriteByte(':');
          PrintNested(f, entry->second, verb);
        }
        f.WriteByte(']');
        return;
      }
      case Kind::kRecord: {
        // Records can point at each other in a cycle; Go prints nested
        // pointers as addresses, which never loops.
        if (depth_ > kMaxDepth) {
          f.Write("{...}");
          return;
        }
        const RecordRef& r = v_.AsRecord();
        // Depth 0 is the outermost value, so a mutable record inside a list or another record
        // prints without the ampersand.
        if (r.is_mutable && depth_ == 0) f.WriteByte('&');
        f.WriteByte('{');
        bool first = true;
        for (const Field& field : r.type->fields()) {
          if (!first) f.WriteByte(' ');
          first = false;
          if (f.flags().plus_v) {
            f.Write(field.name);
            f.WriteByte(':');
          }
          PrintNested(f, field.Get(r), verb);
        }
        f.WriteByte('}');
        return;
      }
      default: f.BadVerb(verb); return;
    }
  }

 private:
  static constexpr int kMaxDepth = 1000;

  // The verb is passed down unchanged, so %d over a list formats each element with %d. Lists and
  // maps raise the depth too, though just records test it.
  void PrintNested(Formatter& f, const Value& e, char32_t verb) const {
    FormatArgs nested;
    f.Print(nested.Add(e, depth_ + 1), verb);
  }

  Value v_;
  int depth_;
};

const FormatArg& FormatArgs::Add(const Value& v, int depth) {
  switch (v.kind()) {
    case Kind::kNull: args_.emplace_back(); break;
    case Kind::kBool: args_.emplace_back(v.AsBool()); break;
    case Kind::kInt: args_.push_back(FormatArg::Signed(v.AsInt(), IntKind(v.num_type()))); break;
    case Kind::kUint: args_.push_back(FormatArg::Unsigned(v.AsUint(), IntKind(v.num_type()))); break;
    case Kind::kFloat:
      // Narrowed back to float so that the shortest digits are chosen for 32 bits: 0.1f prints as
      // 0.1, where its double value would print as 0.10000000149011612.
      if (v.num_type() == NumType::kFloat32) {
        args_.emplace_back(static_cast<float>(v.AsFloat()));
      } else {
        args_.emplace_back(v.AsFloat());
      }
      break;
    case Kind::kString: args_.emplace_back(v.AsString()); break;
    case Kind::kDuration: args_.emplace_back(v.AsDuration()); break;
    case Kind::kTime:
      times_.push_back(ToCoreTime(v.AsTime()));
      args_.emplace_back(times_.back());
      break;
    default:
      keep_.push_back(std::make_unique<ValueFormattable>(v, depth));
      args_.emplace_back(*keep_.back());
      break;
  }
  // The reference points into args_, so a later Add may invalidate it.
  return args_.back();
}

FormatArgs::FormatArgs(std::span<const Value> values) {
  args_.reserve(values.size());
  for (const Value& v : values) Add(v);
}

}  // namespace

std::string SprintValues(std::span<const Value> values) {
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

}  // namespace platform::value
