// Go's text forms of values: %v, durations and times.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/core/duration.h"
#include "platform/core/time.h"
#include "platform/core/time_layout.h"
#include "platform/value/float_text.h"
#include "platform/value/format.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace platform::value {

namespace {

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// The wall-clock fields of t in its own offset, by the calendar
// arithmetic core's times use.
Civil ToCivil(const TimeValue& t) {
  namespace ti = core::time_internal;
  const int64_t local = t.unix_seconds + t.offset_seconds;
  const int64_t days = ti::FloorDiv(local, ti::kSecondsPerDay);
  const int64_t secs = local - days * ti::kSecondsPerDay;
  const ti::Civil date = ti::CivilFromDays(days);
  Civil c{};
  c.year = date.year;
  c.month = static_cast<unsigned>(date.month);
  c.day = static_cast<unsigned>(date.day);
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs / 60 % 60);
  c.second = static_cast<unsigned>(secs % 60);
  return c;
}

void Append2(char* at, unsigned v) {
  at[0] = static_cast<char>('0' + v / 10 % 10);
  at[1] = static_cast<char>('0' + v % 10);
}

// A four-digit year and whole nanoseconds, nearly every time written
// (records carry many), put together by hand: printf is most of the cost
// of writing a time (bench/model_bench.cc, BM_WorkloadPageEncode).
void AppendDateTimeByHand(std::string& out, const Civil& c, int32_t nanos) {
  char text[30];
  unsigned year = static_cast<unsigned>(c.year);
  Append2(text, year / 100);
  Append2(text + 2, year % 100);
  text[4] = '-';
  Append2(text + 5, c.month);
  text[7] = '-';
  Append2(text + 8, c.day);
  text[10] = 'T';
  Append2(text + 11, c.hour);
  text[13] = ':';
  Append2(text + 14, c.minute);
  text[16] = ':';
  Append2(text + 17, c.second);
  size_t n = 19;
  if (nanos != 0) {
    // The fraction without its trailing zeros.
    text[19] = '.';
    unsigned frac = static_cast<unsigned>(nanos);
    for (int i = 9; i >= 1; --i) {
      text[19 + i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    n = 29;
    while (text[n - 1] == '0') --n;
  }
  out.append(text, n);
}

// "2006-01-02T15:04:05", then the fraction without its trailing zeros.
void AppendDateTime(std::string& out, const TimeValue& t) {
  Civil c = ToCivil(t);
  bool four_digits = c.year >= 0 && c.year <= 9999;
  if (four_digits && t.nanos >= 0 && t.nanos <= 999999999) {
    AppendDateTimeByHand(out, c, t.nanos);
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof(buf), four_digits ? "%04lld-%02u-%02uT%02u:%02u:%02u" : "%lld-%02u-%02uT%02u:%02u:%02u",
                static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  out += buf;
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof(buf), ".%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
}

}  // namespace

std::string DurationString(std::chrono::nanoseconds d) { return core::FormatDuration(d); }

std::string TimeString(const TimeValue& t) { return ToCoreTime(t).String(); }

std::string FormatRfc3339(const TimeValue& t) {
  std::string out;
  AppendRfc3339(out, t);
  return out;
}

void AppendRfc3339(std::string& out, const TimeValue& t) {
  AppendDateTime(out, t);
  if (t.offset_seconds == 0) {
    out += 'Z';
    return;
  }
  int32_t minutes = t.offset_seconds / 60;
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  out += buf;
}

std::optional<TimeValue> ParseRfc3339(std::string_view s) {
  core::Result<core::Time> t = core::Parse(core::kRFC3339, s);
  if (!t) return std::nullopt;
  return FromCoreTime(*t);
}

namespace {

// One step of printing: a value to print, or literal text. A container's
// closing text holds the container, so that the children pointed into stay
// alive until they are printed.
struct Work {
  Value v;
  std::string_view lit;
  bool is_lit = false;
  int depth = 0;
};

bool AppendStringMethod(std::string& out, const Value& v) {
  const RecordRef& r = v.AsRecord();
  // A String method stands in for the fields, as Go's Stringer does.
  const RecordType::MethodPath* mp = r.type->FindMethod("String");
  if (!mp || mp->method->arity != 0 || mp->method->variadic || (mp->method->mutates && !r.is_mutable)) return false;
  core::Result<Value> s = CallMethod(v, "String", {});
  if (!s || !s->IsString()) return false;
  out += s->AsString();
  return true;
}

}  // namespace

void AppendGoText(std::string& out, const Value& root) {
  // Iterative, so that deep values need no deep call stack.
  std::vector<Work> stack;
  stack.push_back(Work{root, {}, false, 0});
  while (!stack.empty()) {
    Work w = std::move(stack.back());
    stack.pop_back();
    if (w.is_lit) {
      out += w.lit;
      continue;
    }
    const Value& v = w.v;
    switch (v.kind()) {
      case Kind::kNull: out += "<nil>"; break;
      case Kind::kBool: out += v.AsBool() ? "true" : "false"; break;
      case Kind::kInt: out += std::to_string(v.AsInt()); break;
      case Kind::kUint: out += std::to_string(v.AsUint()); break;
      case Kind::kFloat: AppendFloatG(out, v.AsFloat(), v.num_type() == NumType::kFloat32 ? 32 : 64); break;
      case Kind::kNumber:
      case Kind::kString: out += v.AsString(); break;
      case Kind::kTime: out += TimeString(v.AsTime()); break;
      case Kind::kDuration: out += DurationString(v.AsDuration()); break;
      case Kind::kList: {
        out += '[';
        const List& items = v.AsList();
        stack.push_back(Work{v, "]", true, 0});
        for (size_t i = items.size(); i-- > 0;) {
          stack.push_back(Work{items[i], {}, false, w.depth + 1});
          if (i > 0) stack.push_back(Work{{}, " ", true, 0});
        }
        break;
      }
      case Kind::kMap: {
        out += "map[";
        std::vector<const Map::Entry*> sorted = v.AsMap().Sorted();
        stack.push_back(Work{v, "]", true, 0});
        for (size_t i = sorted.size(); i-- > 0;) {
          stack.push_back(Work{sorted[i]->second, {}, false, w.depth + 1});
          stack.push_back(Work{{}, ":", true, 0});
          stack.push_back(Work{{}, sorted[i]->first, true, 0});
          if (i > 0) stack.push_back(Work{{}, " ", true, 0});
        }
        break;
      }
      case Kind::kRecord: {
        if (AppendStringMethod(out, v)) break;
        // Records can point at each other in a cycle; Go prints nested
        // pointers as addresses, which never loops.
        if (w.depth > 1000) {
          out += "{...}";
          break;
        }
        const RecordRef& r = v.AsRecord();
        if (r.is_mutable && w.depth == 0) out += '&';
        out += '{';
        std::span<const Field> fields = r.type->fields();
        stack.push_back(Work{v, "}", true, 0});
        for (size_t i = fields.size(); i-- > 0;) {
          stack.push_back(Work{fields[i].Get(r), {}, false, w.depth + 1});
          if (i > 0) stack.push_back(Work{{}, " ", true, 0});
        }
        break;
      }
    }
  }
}

std::string GoText(const Value& v) {
  std::string out;
  AppendGoText(out, v);
  return out;
}

}  // namespace platform::value
