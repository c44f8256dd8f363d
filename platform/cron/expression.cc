/*
 * Parses cron text into one bit set per field and searches them for the next matching wall-clock
 * second. Split turns raw text into six or seven fields with seconds first, the layout that
 * Expression::Parse indexes by position, so it has to run before Parse. Parse and CheckField read
 * a field through the same WalkField and ParseItem, so they accept the same syntax and bounds.
 * Next works on local clock readings counted as if they were UTC seconds, and turns to the Zone to
 * map a match back to real instants.
 */
#include "platform/cron/expression.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/cron/zone.h"

namespace platform::cron {

namespace {

struct Bounds {
  int lo;
  int hi;
};

// Indexed by Position, like kPositionNames. Day of week reaches 7 so that Sunday can be written
// either way; FillBits folds 7 onto 0.
constexpr std::array<Bounds, 7> kBounds = {{
    {0, 59},
    {0, 59},
    {0, 23},
    {1, 31},
    {1, 12},
    {0, 7},
    {0, 9999},
}};

constexpr std::string_view kPositionNames[] = {"second", "minute",      "hour", "day of month",
                                               "month",  "day of week", "year"};

struct Macro {
  std::string_view name;
  std::string_view expansion;
};

constexpr Macro kMacros[] = {
    {"@yearly", "0 0 1 1 *"},       {"@annually", "0 0 1 1 *"},     {"@monthly", "0 0 1 * *"},
    {"@weekly", "0 0 * * 0"},       {"@daily", "0 0 * * *"},        {"@hourly", "0 * * * *"},
    {"@always", "* * * * *"},       {"@5minutes", "*/5 * * * *"},   {"@10minutes", "*/10 * * * *"},
    {"@15minutes", "*/15 * * * *"}, {"@30minutes", "0,30 * * * *"}, {"@everysecond", "* * * * * *"},
};

constexpr std::string_view kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::string_view kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// At most this many steps of the search; far more than any expression that
// has a tick needs (a year with every field restricted takes a few hundred).
constexpr int kSearchBudget = 1'000'000;
// Without a year field the search stops this many years after its start:
// every combination of month, day and weekday that exists at all recurs
// within one 400-year Gregorian cycle.
constexpr std::int64_t kSearchYears = 401;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The search resumes behind the inserted text, so a replacement is not scanned again. An empty
// from would match without end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A decimal number of at most nine digits, so that no arithmetic on it can
// overflow; longer numbers are out of every field's range anyway.
std::optional<int> ReadNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

struct Item {
  int from = 0;
  int to = 0;
  int step = 1;
  bool star = false;
};

core::Error ItemError(std::string_view field, int position, std::string message) {
  return core::New(core::Sprintf("invalid %s field %q: %s", kPositionNames[position], field, message));
}

// Cuts at the first slash and then at the first dash, leaving any further one in the remainder:
// "1/2/3" gives the step text "2/3", which ReadNumber refuses.
core::Result<Item> ParseItem(std::string_view field, std::string_view item, int position) {
  const Bounds b = kBounds[position];
  std::string_view base = item;
  std::optional<int> step;
  if (size_t slash = item.find('/'); slash != std::string_view::npos) {
    base = item.substr(0, slash);
    std::string_view step_text = item.substr(slash + 1);
    step = ReadNumber(step_text);
    if (!step) return core::Fail(ItemError(field, position, core::Sprintf("invalid step %q", step_text)));
    if (*step == 0) return core::Fail(ItemError(field, position, "step must be above zero"));
  }
  Item out;
  if (base == "*" || (base == "?" && (position == kDayOfMonth || position == kDayOfWeek))) {
    out.from = b.lo;
    out.to = position == kDayOfWeek ? 6 : b.hi;
    out.star = true;
  } else if (size_t dash = base.find('-'); dash != std::string_view::npos) {
    std::optional<int> lo = ReadNumber(base.substr(0, dash));
    std::optional<int> hi = ReadNumber(base.substr(dash + 1));
    if (!lo || !hi) return core::Fail(ItemError(field, position, core::Sprintf("invalid range %q", base)));
    out.from = *lo;
    out.to = *hi;
    if (out.from > out.to)
      return core::Fail(ItemError(field, position, core::Sprintf("range %q runs backwards", base)));
  } else {
    std::optional<int> n = ReadNumber(base);
    if (!n) return core::Fail(ItemError(field, position, core::Sprintf("invalid number %q", base)));
    out.from = *n;
    // A number with a step runs to the end of the field: minute "5/10" is 5, 15, 25 up to 55.
    // Weekdays end at 6 because "1/2" running to 7 would add Sunday to 1, 3, 5.
    out.to = step ? (position == kDayOfWeek ? 6 : b.hi) : *n;
  }
  // Values walked upwards from the lower to the upper end stay inside the bounds, which the bit
  // sets and the unchecked year vector depend on.
  if (out.from < b.lo || out.to > b.hi)
    return core::Fail(ItemError(field, position, core::Sprintf("%q is outside %d-%d", base, b.lo, b.hi)));
  if (step) out.step = *step;
  return out;
}

// Visits items as they are parsed, so visit may already have run for earlier items when a later
// one fails. Callers must drop what they gathered on an error.
template <class Visit>
core::Status WalkField(std::string_view field, int position, Visit&& visit) {
  // Both position tables are indexed without a check further down, so the position is tested
  // first.
  if (position < 0 || position > kYear) return core::New(core::Sprintf("no cron field at position %d", position));
  size_t start = 0;
  while (true) {
    size_t comma = field.find(',', start);
    std::string_view item =
        field.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    core::Result<Item> parsed = ParseItem(field, item, position);
    if (!parsed) return parsed.error();
    visit(*parsed);
    // Tested after the visit, so the last item is handled too, and an empty field or a trailing
    // comma still reaches ParseItem and fails.
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
}

template <size_t N>
core::Status FillBits(std::bitset<N>& bits, bool& star, std::string_view field, int position) {
  star = false;
  return WalkField(field, position, [&](const Item& item) {
    star = star || (item.star && item.step == 1);
    for (int v = item.from; v <= item.to; v += item.step) bits.set(position == kDayOfWeek ? v % 7 : v);
  });
}

// Next passes values one past the end, such as hour 24 or day 32, and relies on Date to carry them
// into the next day or month.
std::int64_t Wall(std::int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return core::Time::Date(year, month, day, hour, minute, second).Unix();
}

template <size_t N>
std::optional<int> NextBit(const std::bitset<N>& bits, int from) {
  for (int i = from; i < static_cast<int>(N); ++i) {
    if (bits.test(i)) return i;
  }
  return std::nullopt;
}

}  // namespace

const core::Error& ErrTriedSoHard() {
  static const core::Error err = core::New("tried so hard");
  return err;
}

core::Result<std::vector<std::string>> Split(std::string_view expr) {
  size_t b = 0, e = expr.size();
  while (b < e && (expr[b] == ' ' || expr[b] == '\t')) ++b;
  while (e > b && (expr[e - 1] == ' ' || expr[e - 1] == '\t')) --e;
  std::string_view trimmed = expr.substr(b, e - b);
  // Macros are expanded before the steps below, so their text is split and given a seconds field
  // just like typed text.
  for (const Macro& m : kMacros) {
    if (core::EqualFoldAscii(trimmed, m.name)) {
      trimmed = m.expansion;
      break;
    }
  }
  std::string text;
  text.reserve(trimmed.size());
  for (char c : trimmed) {
    if (core::IsAsciiSpace(c)) {
      if (!text.empty() && text.back() != ' ') text.push_back(' ');
    } else {
      text.push_back(core::ToUpperAscii(c));
    }
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  // Runs after upper-casing because the tables hold capitals. Names are replaced wherever they
  // occur, so "MON-FRI" becomes "1-5".
  for (int i = 0; i < 7; ++i) ReplaceAll(text, kDayNames[i], std::to_string(i));
  for (int i = 0; i < 12; ++i) ReplaceAll(text, kMonthNames[i], std::to_string(i + 1));

  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  if (fields.size() < 5 || fields.size() > 7) return core::Fail("expr should contain 5-7 segments separated by space");
  // Four digits in a row mark a year. "5 4 * * * 2030" therefore gets a leading "0", while "5 4 *
  // * * *" is taken as starting with seconds.
  auto has_year = [](const std::string& f) {
    int run = 0;
    for (char c : f) {
      run = IsDigit(c) ? run + 1 : 0;
      if (run == 4) return true;
    }
    return false;
  };
  if (fields.size() == 5 || (fields.size() == 6 && has_year(fields[5]))) fields.insert(fields.begin(), "0");
  return fields;
}

core::Status CheckField(std::string_view field, int position) {
  return WalkField(field, position, [](const Item&) {});
}

core::Result<Expression> Expression::Parse(const std::vector<std::string>& fields) {
  if (fields.size() < 6 || fields.size() > 7) return core::Fail("expr should contain 5-7 segments separated by space");
  Expression x;
  // Scratch for the fields whose star does not matter; only the two day fields keep theirs.
  bool star = false;
  // A Status tests true when it holds an error.
  if (core::Status s = FillBits(x.seconds_, star, fields[kSecond], kSecond); s) return core::Fail(s);
  if (core::Status s = FillBits(x.minutes_, star, fields[kMinute], kMinute); s) return core::Fail(s);
  if (core::Status s = FillBits(x.hours_, star, fields[kHour], kHour); s) return core::Fail(s);
  if (core::Status s = FillBits(x.days_, x.day_star_, fields[kDayOfMonth], kDayOfMonth); s) return core::Fail(s);
  if (core::Status s = FillBits(x.months_, star, fields[kMonth], kMonth); s) return core::Fail(s);
  if (core::Status s = FillBits(x.weekdays_, x.weekday_star_, fields[kDayOfWeek], kDayOfWeek); s) return core::Fail(s);
  if (fields.size() == 7) {
    bool year_star = false;
    std::vector<bool> years(10000, false);
    core::Status s = WalkField(fields[kYear], kYear, [&](const Item& item) {
      year_star = year_star || (item.star && item.step == 1);
      for (int v = item.from; v <= item.to; v += item.step) years[v] = true;
    });
    if (s) return core::Fail(s);
    // A starred year is stored as no year list at all, so Next treats it like an absent field and
    // applies its window of years.
    if (!year_star) x.years_ = std::move(years);
  }
  return x;
}

// Month and day count from 1 and weekday from 0 for Sunday. A value outside its bit set makes test
// throw, whereas a year out of range merely fails to match.
bool Expression::Matches(std::int64_t year, int month, int day, int hour, int minute, int second, int weekday) const {
  if (!years_.empty() && (year < 0 || year >= static_cast<std::int64_t>(years_.size()) || !years_[year])) return false;
  if (!months_.test(month) || !hours_.test(hour) || !minutes_.test(minute) || !seconds_.test(second)) return false;
  const bool dom = days_.test(day), dow = weekdays_.test(weekday);
  // A starred field has all its bits set, so the "and" leaves the decision to the other field.
  return (day_star_ || weekday_star_) ? (dom && dow) : (dom || dow);
}

// Checks fields from year down to second; the first that fails moves wall to the start of its next
// candidate, and the checks restart from the year. For "0 30 14 * * 1" from Sunday 2026-02-01
// 00:00, wall goes to Monday 00:00, then 14:00, then 14:30, which matches.
core::Result<core::Time> Expression::Next(const core::Time& from, bool inclusive) const {
  const Zone zone = Zone::Of(from);
  // The first whole second that may be a tick.
  std::int64_t first = from.Unix();
  if (!inclusive || from.Nanosecond() != 0) ++first;
  std::int64_t wall = WallSeconds(zone.At(first));
  const std::int64_t last_year = zone.At(first).Year() + kSearchYears;

  for (int budget = 0; budget < kSearchBudget; ++budget) {
    // Read as UTC, so the jumps below are plain calendar arithmetic without daylight-saving gaps.
    const core::Time c = core::Time::Unix(wall).UTC();
    const std::int64_t y = c.Year();
    const int mo = c.Month(), d = c.Day(), h = c.Hour(), mi = c.Minute(), s = c.Second();
    if (y > 9999 || (years_.empty() && y > last_year) || y < 0) break;
    if (!years_.empty() && !years_[y]) {
      std::int64_t ny = y + 1;
      while (ny < static_cast<std::int64_t>(years_.size()) && !years_[ny]) ++ny;
      // No listed year is left, so the search ends at once instead of using up its budget.
      if (ny >= static_cast<std::int64_t>(years_.size())) break;
      wall = Wall(ny, 1, 1);
      continue;
    }
    if (!months_.test(mo)) {
      std::optional<int> nm = NextBit(months_, mo + 1);
      wall = nm ? Wall(y, *nm, 1) : Wall(y + 1, 1, 1);
      continue;
    }
    const bool dom = days_.test(d), dow = weekdays_.test(c.Weekday());
    if (!((day_star_ || weekday_star_) ? (dom && dow) : (dom || dow))) {
      // Days advance singly, since a match depends on both weekday and month length. "0 0 30 2 *"
      // costs about 30 steps a year, so the year window ends it at some 12,000 steps, far below
      // the budget.
      wall = Wall(y, mo, d + 1);
      continue;
    }
    if (!hours_.test(h)) {
      std::optional<int> nh = NextBit(hours_, h + 1);
      // Minute and second default to zero, so the jump lands on the earliest time of the new hour
      // and skips no tick.
      wall = nh ? Wall(y, mo, d, *nh) : Wall(y, mo, d + 1);
      continue;
    }
    if (!minutes_.test(mi)) {
      std::optional<int> nm = NextBit(minutes_, mi + 1);
      wall = nm ? Wall(y, mo, d, h, *nm) : Wall(y, mo, d, h + 1);
      continue;
    }
    if (!seconds_.test(s)) {
      std::optional<int> ns = NextBit(seconds_, s + 1);
      wall = ns ? Wall(y, mo, d, h, mi, *ns) : Wall(y, mo, d, h, mi + 1);
      continue;
    }
    // A reading may have no instant, one or two. In New York 01:30 on 2026-11-01 occurs at -04:00
    // and again at -05:00; a search from 01:10 -05:00 passes over the first, which lies before its
    // start, and returns the second.
    for (std::int64_t at : zone.InstantsOf(wall)) {
      if (at >= first) return zone.At(at);
    }
    ++wall;  // skipped by a daylight-saving change, or already passed
  }
  return core::Fail(ErrTriedSoHard());
}

}  // namespace platform::cron
