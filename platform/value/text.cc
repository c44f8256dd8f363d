// Go's text forms of values: %v, durations and times.
#include <cstdio>
#include <span>
#include <vector>

#include "platform/value/float_text.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace platform::value {

namespace {

// Writes the fraction of v / 10^prec without trailing zeros (no point when
// it is zero) and returns v / 10^prec.
uint64_t AppendFraction(std::string& tail, uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) tail.insert(0, "." + digits);
  return v;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

Civil ToCivil(const TimeValue& t) {
  int64_t local = t.unix_seconds + t.offset_seconds;
  int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  int64_t secs = local - days * 86400;
  Civil c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs / 60 % 60);
  c.second = static_cast<unsigned>(secs % 60);
  return c;
}

void Append2(char* at, unsigned v) {
  at[0] = static_cast<char>('0' + v / 10 % 10);
  at[1] = static_cast<char>('0' + v % 10);
}

void AppendDateTime(std::string& out, const TimeValue& t, char sep) {
  Civil c = ToCivil(t);
  // Four-digit years and whole nanoseconds, nearly every time written
  // (records carry many), are put together by hand: printf is most of the
  // cost of writing a time.
  if (c.year >= 0 && c.year <= 9999 && t.nanos >= 0 && t.nanos <= 999999999) {
    char text[30];
    unsigned year = static_cast<unsigned>(c.year);
    Append2(text, year / 100);
    Append2(text + 2, year % 100);
    text[4] = '-';
    Append2(text + 5, c.month);
    text[7] = '-';
    Append2(text + 8, c.day);
    text[10] = sep;
    Append2(text + 11, c.hour);
    text[13] = ':';
    Append2(text + 14, c.minute);
    text[16] = ':';
    Append2(text + 17, c.second);
    size_t n = 19;
    if (t.nanos != 0) {
      // The fraction without its trailing zeros.
      text[19] = '.';
      unsigned frac = static_cast<unsigned>(t.nanos);
      for (int i = 9; i >= 1; --i) {
        text[19 + i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
      }
      n = 29;
      while (text[n - 1] == '0') --n;
    }
    out.append(text, n);
    return;
  }
  char buf[64];
  if (c.year >= 0 && c.year <= 9999) {
    std::snprintf(buf, sizeof(buf), "%04lld-%02u-%02u%c%02u:%02u:%02u", static_cast<long long>(c.year),
                  c.month, c.day, sep, c.hour, c.minute, c.second);
  } else {
    std::snprintf(buf, sizeof(buf), "%lld-%02u-%02u%c%02u:%02u:%02u", static_cast<long long>(c.year),
                  c.month, c.day, sep, c.hour, c.minute, c.second);
  }
  out += buf;
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof(buf), ".%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
}

void AppendOffset(std::string& out, int32_t offset, bool colon) {
  int32_t minutes = offset / 60;
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  char buf[16];
  std::snprintf(buf, sizeof(buf), colon ? "%02d:%02d" : "%02d%02d", minutes / 60, minutes % 60);
  out += buf;
}

}  // namespace

std::string DurationString(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  bool neg = n < 0;
  uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u == 0) return "0s";
  std::string tail;
  if (u < 1000000000ull) {
    int prec;
    if (u < 1000ull) {
      prec = 0;
      tail = "ns";
    } else if (u < 1000000ull) {
      prec = 3;
      tail = "\u00b5s";
    } else {
      prec = 6;
      tail = "ms";
    }
    u = AppendFraction(tail, u, prec);
    tail.insert(0, std::to_string(u));
  } else {
    tail = "s";
    u = AppendFraction(tail, u, 9);
    tail.insert(0, std::to_string(u % 60));
    u /= 60;
    if (u > 0) {
      tail.insert(0, std::to_string(u % 60) + "m");
      u /= 60;
      if (u > 0) tail.insert(0, std::to_string(u) + "h");
    }
  }
  if (neg) tail.insert(0, "-");
  return tail;
}

std::string TimeString(const TimeValue& t) {
  std::string out;
  AppendDateTime(out, t, ' ');
  out += ' ';
  AppendOffset(out, t.offset_seconds, false);
  out += ' ';
  if (t.zone.empty()) {
    AppendOffset(out, t.offset_seconds, false);
  } else {
    out += t.zone;
  }
  return out;
}

std::string FormatRfc3339(const TimeValue& t) {
  std::string out;
  AppendRfc3339(out, t);
  return out;
}

void AppendRfc3339(std::string& out, const TimeValue& t) {
  AppendDateTime(out, t, 'T');
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    AppendOffset(out, t.offset_seconds, true);
  }
}

std::optional<TimeValue> ParseRfc3339(std::string_view s) {
  auto digits = [&](size_t at, size_t n, unsigned& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
  };
  unsigned year, month, day, hour, minute, second;
  if (!digits(0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
      !digits(8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(11, 2, hour) || s[13] != ':' ||
      !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second))
    return std::nullopt;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  size_t i = 19;
  int32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    int scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (i - start < 9) {
        nanos += (s[i] - '0') * scale;
        scale /= 10;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  TimeValue t;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
    t.zone = "UTC";
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    unsigned oh, om;
    if (!digits(i + 1, 2, oh) || !digits(i + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    t.offset_seconds = static_cast<int32_t>((oh * 60 + om) * 60) * (s[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  int64_t days = DaysFromCivil(year, month, day);
  t.unix_seconds = days * 86400 + hour * 3600 + minute * 60 + second - t.offset_seconds;
  t.nanos = nanos;
  return t;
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
  if (!mp || mp->method->arity != 0 || mp->method->variadic || (mp->method->mutates && !r.is_mutable))
    return false;
  core::Result<Value> s = CallMethod(v, "String", {});
  if (!s || !s->IsString()) return false;
  out += s->AsString();
  return true;
}

void AppendText(std::string& out, const Value& root) {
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

}  // namespace

void AppendGoText(std::string& out, const Value& v) { AppendText(out, v); }

std::string GoText(const Value& v) {
  std::string out;
  AppendText(out, v);
  return out;
}

}  // namespace platform::value
