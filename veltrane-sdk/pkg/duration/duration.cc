#include "veltrane-sdk/pkg/duration/duration.h"

#include <cstdint>
#include <optional>

#include "platform/core/error.h"
#include "platform/core/strconv.h"

namespace veltrane_sdk::duration {

namespace core = platform::core;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// Designators in the order of their bit in the seen set; minutes and
// months share a letter but not a bit.
enum Slot { kYears, kMonths, kWeeks, kDays, kT, kHours, kMinutes, kSeconds };

core::Error Designated(std::string_view format_before, char designator, std::string_view after) {
  return core::New(std::string(format_before) + designator + std::string(after));
}

core::Error OutOfRange() { return core::New("duration is out of range"); }

// The whole part of an element's number (its digits before the point), if
// it fits.
std::optional<int64_t> Whole(std::string_view digits) {
  int64_t whole = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, c - '0', &whole)) {
      return std::nullopt;
    }
  }
  return whole;
}

// Multiplies the fraction 0.DIGITS by k in place, exactly: the digits keep
// the fraction of the product and the whole part is returned. Carrying a
// fraction down one unit in decimal digits keeps it exact, where a float
// would not: 0.1 minute is 6 seconds, not 5.999999999.
int64_t MulFraction(std::string& digits, int64_t k) {
  int64_t carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    int64_t t = (digits[i] - '0') * k + carry;
    digits[i] = static_cast<char>('0' + t % 10);
    carry = t / 10;
  }
  return carry;
}

bool AddTo(int64_t& total, int64_t amount) { return !__builtin_add_overflow(total, amount, &total); }

// total += count x unit, for a non-negative count.
bool AddUnits(int64_t& total, int64_t count, int64_t unit) {
  int64_t product;
  if (__builtin_mul_overflow(count, unit, &product)) return false;
  return AddTo(total, product);
}

void AppendCount(std::string& out, uint64_t count, char designator) {
  if (count == 0) return;
  out += std::to_string(count);
  out.push_back(designator);
}

uint64_t Magnitude(int64_t v, bool negative) {
  if (negative) return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : 0;
  return v > 0 ? static_cast<uint64_t>(v) : 0;
}

}  // namespace

core::Result<Period> Parse(std::string_view text) {
  std::string_view s = text;
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.front() != 'P' || s.size() == 1) return core::Fail("duration must start with 'P'");

  Period p;
  int64_t span = 0;
  unsigned seen = 0;
  bool after_t = false;
  bool previous_fraction = false;
  bool previous_week = false;
  size_t i = 1;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == ',')) ++i;
    if (i == s.size()) return core::Fail("duration is missing designator");
    std::string number(s.substr(start, i - start));
    for (char& c : number) {
      if (c == ',') c = '.';
    }
    char designator = s[i++];

    Slot slot;
    switch (designator) {
      case 'Y': slot = kYears; break;
      case 'M': slot = after_t ? kMinutes : kMonths; break;
      case 'W': slot = kWeeks; break;
      case 'D': slot = kDays; break;
      case 'T': slot = kT; break;
      case 'H': slot = kHours; break;
      case 'S': slot = kSeconds; break;
      default: {
        core::Result<double> n = core::ParseFloat(number);
        if (!n) return core::Fail(n.error());
        return core::Fail(Designated("invalid duration designator: ", designator, ""));
      }
    }
    bool fraction = false;
    if (slot != kT) {
      // The float reading only checks the number and words its errors; the
      // units are counted from the digits themselves.
      core::Result<double> n = core::ParseFloat(number);
      if (!n) return core::Fail(n.error());
      fraction = number.find('.') != std::string::npos;
    }
    if (seen & (1u << slot))
      return core::Fail(Designated("duration can only contain designator '", designator, "' once"));
    if (after_t && (slot == kYears || slot == kWeeks || slot == kDays))
      return core::Fail(Designated("duration cannot use designator '", designator, "' after T"));
    if (!after_t && (slot == kHours || slot == kSeconds))
      return core::Fail(Designated("duration cannot use designator '", designator, "' before T"));
    if (previous_fraction) return core::Fail("duration can only contain a fraction in the last element");
    if (previous_week) return core::Fail("duration cannot combine the 'W' designator");
    seen |= 1u << slot;
    previous_fraction = fraction;
    previous_week = slot == kWeeks;
    if (slot == kT) {
      after_t = true;
      continue;
    }

    // Each element adds its whole part to its own unit and carries its
    // fraction one unit down, truncated to a whole count there.
    const size_t point = number.find('.');
    std::optional<int64_t> whole = Whole(std::string_view(number).substr(0, point));
    if (!whole) return core::Fail(OutOfRange());
    std::string rest = point == std::string::npos ? "" : number.substr(point + 1);
    bool ok = true;
    switch (slot) {
      case kYears: ok = AddTo(p.years, *whole) && AddTo(p.months, MulFraction(rest, 12)); break;
      case kMonths: ok = AddTo(p.months, *whole) && AddTo(p.days, MulFraction(rest, 30)); break;
      case kWeeks:
        // The days of the weeks, whole and fraction, then the fraction of
        // the last day in hours.
        ok = AddUnits(p.days, *whole, 7) && AddTo(p.days, MulFraction(rest, 7)) &&
             AddUnits(span, MulFraction(rest, 24), kHour);
        break;
      case kDays: ok = AddTo(p.days, *whole) && AddUnits(span, MulFraction(rest, 24), kHour); break;
      case kHours: ok = AddUnits(span, *whole, kHour) && AddUnits(span, MulFraction(rest, 60), kMinute); break;
      case kMinutes: ok = AddUnits(span, *whole, kMinute) && AddTo(span, MulFraction(rest, 60 * kSecond)); break;
      case kSeconds: ok = AddUnits(span, *whole, kSecond) && AddTo(span, MulFraction(rest, kSecond)); break;
      case kT: break;
    }
    if (!ok) return core::Fail(OutOfRange());
  }
  if (negative) {
    p.years = -p.years;
    p.months = -p.months;
    p.days = -p.days;
    span = -span;
  }
  p.time = std::chrono::nanoseconds(span);
  return p;
}

core::Result<std::chrono::nanoseconds> ParseTime(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (!s.starts_with("PT") || s == "PT") return core::Fail("time duration must start with 'PT'");
  core::Result<Period> p = Parse(text);
  if (!p) return core::Fail(p.error());
  return p->time;
}

std::string Format(int64_t years, int64_t months, int64_t days, std::chrono::nanoseconds time) {
  int64_t t = time.count();
  bool negative = years <= 0 && months <= 0 && days <= 0 && t <= 0 && (years < 0 || months < 0 || days < 0 || t < 0);
  uint64_t y = Magnitude(years, negative);
  uint64_t m = Magnitude(months, negative);
  uint64_t d = Magnitude(days, negative);
  uint64_t seconds = Magnitude(t, negative) / kSecond;
  if (y == 0 && m == 0 && d == 0 && seconds == 0) return "P0D";
  std::string out = negative ? "-P" : "P";
  AppendCount(out, y, 'Y');
  AppendCount(out, m, 'M');
  AppendCount(out, d, 'D');
  if (seconds > 0) {
    out.push_back('T');
    AppendCount(out, seconds / 3600, 'H');
    AppendCount(out, seconds % 3600 / 60, 'M');
    AppendCount(out, seconds % 60, 'S');
  }
  return out;
}

std::string FormatTime(std::chrono::nanoseconds time) {
  if (time.count() > -kSecond && time.count() < kSecond) return "PT0S";
  return Format(0, 0, 0, time);
}

}  // namespace veltrane_sdk::duration
