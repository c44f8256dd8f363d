/*
 * Turns a cron expression into an English sentence: "30 9 * * 1" gives "At 09:30 AM, only on
 * Monday". Describe expands the @ names, then ExtractParts, Normalize and Validate run in that
 * order before a Descriptor writes the text. Between them passes a vector of seven strings,
 * indexed throughout as seconds, minutes, hours, day of month, month, day of week, year, where an
 * empty string means the field was not given. Normalize has to precede Validate, which accepts
 * digits and the operators , - * / and would refuse names such as MON. Each field's clause comes
 * from Segment, driven by a Describers table of phrases for that field.
 */
#include "platform/cron/describe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/ascii.h"

namespace platform::cron {

namespace {

using std::string;
using std::string_view;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool Has(string_view s, char c) { return s.find(c) != string_view::npos; }
bool HasSpecial(string_view s) { return Has(s, '/') || Has(s, '-') || Has(s, ',') || Has(s, '*'); }

// Keeps empty pieces and returns at least one, so callers may index [0] unchecked: "a,,b" gives
// "a", "" and "b", and "" gives one empty string.
std::vector<string> Split(string_view s, char sep) {
  std::vector<string> out;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    out.emplace_back(s.substr(start, i == string_view::npos ? string_view::npos : i - start));
    if (i == string_view::npos) return out;
    start = i + 1;
  }
}

string Join(const std::vector<string>& items, string_view sep) {
  string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The leading decimal number of s, as a lenient integer reader takes it;
// none when s does not begin with digits.
std::optional<long long> LeadingInt(string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == start) return std::nullopt;
  long long v = 0;
  // Stops adding after 15 digits, which keeps v well inside a long long; any further digits are
  // ignored.
  for (size_t k = start; k < i && k < start + 15; ++k) v = v * 10 + (s[k] - '0');
  return neg ? -v : v;
}
long long IntOr(string_view s, long long fallback) { return LeadingInt(s).value_or(fallback); }

bool IsOne(string_view s) {
  // A number written in any padding counts: "01" is one.
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return IntOr(s, 0) == 1;
}

// Fills each "%s" of format with the next value; a placeholder without a
// value reads "undefined", as the describer's wording does.
string Format(string_view format, std::initializer_list<string_view> values) {
  string out;
  auto v = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // Values beyond the last placeholder are dropped. Some describers rely on this by returning
      // an empty format to say nothing at all.
      out += v != values.end() ? *v++ : string_view("undefined");
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

string RemoveLeadingComma(string_view s) {
  if (!s.empty() && s[0] == ',') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  }
  return string(s);
}
bool HasLeadingComma(string_view s) { return !s.empty() && s[0] == ','; }

// Keeps the last two characters: "5" becomes "05" and "123" becomes "23".
string Pad2(const string& s) { return s.size() >= 2 ? s.substr(s.size() - 2) : string(2 - s.size(), '0') + s; }

// Removes the leading zeros of every number that begins the text or follows
// a character that is no digit and not in keep_after; a number of zeros
// keeps one.
string StripLeadingZeros(string_view s, string_view keep_after) {
  // "007,010" becomes "7,10", and "00/5" becomes "0/5".
  string out;
  for (size_t i = 0; i < s.size();) {
    bool boundary = i == 0 || (!IsDigit(s[i - 1]) && keep_after.find(s[i - 1]) == string_view::npos);
    if (s[i] == '0' && boundary) {
      size_t j = i;
      while (j < s.size() && s[j] == '0') ++j;
      if (j < s.size() && IsDigit(s[j])) {
        i = j;  // every zero goes
        continue;
      }
      if (j - i >= 2) {
        // The zero left here has a digit before it, so it is no boundary on the next turn and gets
        // copied.
        i = j - 1;  // all but the last
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

void ReplaceAll(string& s, string_view from, string_view to) {
  // The search resumes after the inserted text, so a replacement is not itself searched.
  for (size_t i = s.find(from); i != string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
}

// Indexed by the day number that Normalize produces, with Sunday as 0.
constexpr std::array<string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::array<string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

// The wording of one field. all is the finished text for "*", and single turns one value into
// text. increment, range and format return a pattern that Segment fills in: with the step, with
// both ends of a range, and with a value or a whole list.
struct Describers {
  string all;
  std::function<string(const string&)> single;
  std::function<string(const string&)> increment;
  std::function<string(const string&)> range;
  std::function<string(const string&)> format;
};

// Phrases seven fields that have already been normalised and validated; the constructor itself
// checks neither their number nor their content.
class Descriptor {
 public:
  explicit Descriptor(std::vector<string> parts) : p_(std::move(parts)) {}

  string Full() {
    // The clauses after the time of day begin with their own ", ", so they are simply joined, and
    // an empty one leaves no trace.
    string d = TimeOfDay() + DayOfMonth() + DayOfWeek() + Month() + Year();
    d = Concise(d);
    if (!d.empty()) d[0] = core::ToUpperAscii(d[0]);
    return d;
  }

 private:
  // Drops the filler phrases that add nothing at the end of a clause.
  static string Concise(string d) {
    // "* * * * *" is first phrased "every minute, every hour, every day". The opening phrase has
    // no comma before it and survives; the other two are removed.
    for (string_view filler :
         {string_view(", every minute"), string_view(", every hour"), string_view(", every day")}) {
      for (size_t i = d.find(filler); i != string::npos; i = d.find(filler, i)) {
        size_t j = i + filler.size();
        size_t k = j;
        while (k < d.size() && std::isspace(static_cast<unsigned char>(d[k]))) ++k;
        // A letter or digit after the filler means that it is the start of a longer phrase, which
        // has to stay whole.
        if (k < d.size() && std::isalnum(static_cast<unsigned char>(d[k]))) {
          i = j;
          continue;
        }
        // i is not advanced, so text that moves up into the gap is searched as well.
        d.erase(i, filler.size());
      }
    }
    if (d.size() >= 2 && d.compare(d.size() - 2, 2, ", ") == 0) {
      d.resize(d.size() - 2);
    } else if (!d.empty() && d.back() == ',') {
      d.pop_back();
    }
    return d;
  }

  static string FormatTime(string_view hour_text, string_view minute_text, const string& second_text) {
    long long hour = IntOr(hour_text, 0);
    long long minute = IntOr(minute_text, 0);
    // AM or PM is settled before the hour is folded to 12-hour form: 0 reads 12 AM, 12 reads 12 PM
    // and 15 reads 03 PM.
    string period = hour >= 12 ? " PM" : " AM";
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
    string second = second_text.empty() ? "" : ":" + Pad2(second_text);
    return Pad2(std::to_string(hour)) + ":" + Pad2(std::to_string(minute)) + second + period;
  }

  // Phrases one field by its outermost operator: a list first, then a step, then a range. List
  // items holding an operator come back through here, as do plain items when some item of the list
  // has a step.
  string Segment(const string& expr, const Describers& d) {
    bool increment = Has(expr, '/');
    bool range = Has(expr, '-');
    bool multiple = Has(expr, ',');
    if (expr.empty()) return "";
    if (expr == "*") return d.all;
    if (!increment && !range && !multiple) return Format(d.format(expr), {d.single(expr)});
    if (multiple) {
      std::vector<string> segs = Split(expr, ',');
      string content;
      for (size_t i = 0; i < segs.size(); ++i) {
        // Two items read "a and b". Three or more read "a, b, and c": the last comma gets no space
        // of its own because " and " brings one.
        if (i > 0 && segs.size() > 2) {
          content += ",";
          if (i < segs.size() - 1) content += " ";
        }
        if (i > 0 && segs.size() > 1 && (i == segs.size() - 1 || segs.size() == 2)) content += " and ";
        const string& seg = segs[i];
        if (Has(seg, '/') || Has(seg, '-')) {
          // In a list without steps the format pattern wraps the whole list, so a range inside it
          // needs neutral wording. For days of the month, "1-5,10" gives ", on day 1 through 5 and
          // 10 of the month".
          bool bare_range = !increment && Has(seg, '-') && !Has(seg, '/');
          Describers item = d;
          if (bare_range) item.range = [](const string&) { return string(", %s through %s"); };
          string sub = Segment(seg, item);
          if (bare_range || i > 0) sub = RemoveLeadingComma(sub);
          content += sub;
        } else if (!increment) {
          content += d.single(seg);
        } else {
          string sub = Segment(seg, d);
          if (i > 0 && !sub.empty()) sub = RemoveLeadingComma(sub);
          content += sub;
        }
      }
      // With a step in the list the items already carry their full wording, so wrapping them again
      // would repeat it.
      return increment ? content : Format(d.format(expr), {content});
    }
    if (increment) {
      std::vector<string> segs = Split(expr, '/');
      string step = segs.size() > 1 ? segs[1] : "";
      string out = Format(d.increment(step), {step});
      // The step comes first, then its bounds: minutes "10-30/5" read "every 5 minutes, minutes 10
      // through 30 past the hour". Day, month and year patterns bring their own comma, hence the
      // check.
      if (Has(segs[0], '-')) {
        string r = RangeSegment(segs[0], d);
        if (!HasLeadingComma(r)) out += ", ";
        out += r;
      } else if (!Has(segs[0], '*')) {
        // The start is phrased as a clause of its own and loses its comma: minutes "5/15" read
        // "every 15 minutes, starting at 5 minutes past the hour".
        string item = RemoveLeadingComma(Format(d.format(segs[0]), {d.single(segs[0])}));
        out += Format(", starting %s", {item});
      }
      return out;
    }
    return RangeSegment(expr, d);
  }

  string RangeSegment(const string& expr, const Describers& d) {
    std::vector<string> segs = Split(expr, '-');
    string fmt = d.range(expr);
    // The two ends are evaluated in separate statements, first end first, because the single
    // function of Hours counts its calls.
    string first = d.single(segs[0]);
    string second = segs.size() > 1 ? d.single(segs[1]) : "undefined";
    return Format(fmt, {first, second});
  }

  // Tries three compact forms before the general one, which joins the clauses for seconds, minutes
  // and hours.
  string TimeOfDay() {
    const string& sec = p_[0];
    const string& min = p_[1];
    const string& hour = p_[2];
    if (!HasSpecial(min) && !HasSpecial(hour) && !HasSpecial(sec)) return "At " + FormatTime(hour, min, sec);
    if (sec.empty() && Has(min, '-') && !Has(min, ',') && !Has(min, '/') && !HasSpecial(hour)) {
      std::vector<string> m = Split(min, '-');
      auto a = LeadingInt(m[0]);
      auto b = LeadingInt(m[1]);
      // A reversed range such as 30-10 is left to the general wording. "0-10 9 * * *" reads "Every
      // minute between 09:00 AM and 09:10 AM".
      if (a && b && *a <= *b) {
        return Format("Every minute between %s and %s", {FormatTime(hour, m[0], ""), FormatTime(hour, m[1], "")});
      }
    }
    if (sec.empty() && Has(hour, ',') && !Has(hour, '-') && !Has(hour, '/') && !HasSpecial(min)) {
      std::vector<string> hours = Split(hour, ',');
      string out = "At";
      for (size_t i = 0; i < hours.size(); ++i) {
        out += " " + FormatTime(hours[i], min, "");
        // Hours 9,12,17 at minute 0 read "At 09:00 AM, 12:00 PM and 05:00 PM", with no comma
        // before "and".
        if (i + 2 < hours.size()) out += ",";
        if (i + 2 == hours.size()) out += " and";
      }
      return out;
    }
    string out = Seconds();
    string minutes = Minutes();
    string hours = Hours();
    if (!out.empty() && !minutes.empty()) out += ", ";
    out += minutes;
    // Minute 0 under hour "*" yields "every hour" from both clauses; it is said once.
    if (minutes == hours) return out;
    if (!out.empty() && !hours.empty()) out += ", ";
    return out + hours;
  }

  string Seconds() {
    Describers d{
        .all = "every second",
        .single = [](const string& s) { return s; },
        .increment = [](const string& s) { return string(IsOne(s) ? "every %s second" : "every %s seconds"); },
        .range = [](const string&) { return string("seconds %s through %s past the minute"); },
        .format =
            [](const string& s) {
              // An empty pattern makes Format drop the value, so a plain second 0 adds no text.
              if (s == "0") return string();
              return string(IsOne(s) ? "at %s second past the minute" : "at %s seconds past the minute");
            },
    };
    return Segment(p_[0], d);
  }

  string Minutes() {
    // Copied so that the format lambda can hold them: the wording of minute 0 depends on the
    // neighbouring fields.
    const string sec = p_[0];
    const string hour = p_[2];
    Describers d{
        .all = "every minute",
        .single = [](const string& s) { return s; },
        .increment = [](const string& s) { return string(IsOne(s) ? "every %s minute" : "every %s minutes"); },
        .range = [](const string&) { return string("minutes %s through %s past the hour"); },
        .format =
            [sec, hour](const string& s) {
              if (s == "0" && !Has(hour, '/') && sec.empty()) return string("every hour");
              if (s == "0") return string("on the hour");
              return string(IsOne(s) ? "at %s minute past the hour" : "at %s minutes past the hour");
            },
    };
    return Segment(p_[1], d);
  }

  string Hours() {
    const string expr = p_[2];
    const string minute = p_[1];
    // Where a range ends, a clause with minutes past the hour runs to :59.
    struct RangeEnd {
      string value;
      size_t index;
    };
    // Holds the value of each range end and the position at which Segment will ask for it. For
    // "9-17,20" that is 17 at position 1. The value alone is not enough: in "9-9" the first 9 must
    // read 09:00 AM and the second 09:59 AM.
    auto ends = std::make_shared<std::vector<RangeEnd>>();
    size_t index = 0;
    for (const string& item : Split(Split(expr, '/')[0], ',')) {
      std::vector<string> parts = Split(item, '-');
      if (parts.size() == 2) ends->push_back({parts[1], index + 1});
      index += parts.size();
    }
    // Shared through a pointer because Segment copies the Describers for ranges in lists; a
    // counter held by value would split into separate counts.
    auto evaluated = std::make_shared<size_t>(0);
    Describers d{
        .all = "every hour",
        .single =
            [ends, evaluated, minute](const string& s) {
              bool end = std::any_of(ends->begin(), ends->end(),
                                     [&](const RangeEnd& r) { return r.value == s && r.index == *evaluated; });
              // Counts after the comparison, so the first value has position 0, in step with the
              // indexes stored in ends.
              ++*evaluated;
              return FormatTime(s, end && minute != "0" ? "59" : "0", "");
            },
        .increment = [](const string& s) { return string(IsOne(s) ? "every %s hour" : "every %s hours"); },
        .range = [](const string&) { return string("between %s and %s"); },
        .format = [](const string&) { return string("at %s"); },
    };
    return Segment(expr, d);
  }

  string DayOfWeek() {
    const string& expr = p_[5];
    // Says nothing, since DayOfMonth already adds ", every day" when both day fields are "*".
    if (expr == "*") return "";
    std::vector<string> items = Split(expr, ',');
    bool dom_set = p_[3] != "*";
    // If both day fields are restricted, this clause is tied to the previous one by "and": "0 0 13
    // * 5" ends in ", on day 13 of the month, and on Friday".
    bool starts_with_and = dom_set && !Has(expr, ',');
    std::vector<string> steps = Split(expr, '/');
    // A step of 1 adds no words of its own, so the range then has to carry the "and" itself.
    bool has_step = steps.size() > 1 && IntOr(steps[1], -1) != 1;
    bool list_with_step = items.size() > 1 && Has(expr, '/');
    bool drops_day_and = list_with_step && dom_set;
    Describers d{
        .all = ", every day",
        .single =
            [](const string& s) {
              long long n = IntOr(s, -1);
              return n >= 0 && n < 7 ? string(kDays[n]) : string("undefined");
            },
        .increment =
            [starts_with_and](const string& s) {
              if (IntOr(s, -1) == 1) return string();
              return string(starts_with_and ? ", and every %s days of the week" : ", every %s days of the week");
            },
        .range =
            [starts_with_and, has_step](const string&) {
              // With a step the "and" goes before the step instead.
              return string(starts_with_and && !has_step ? ", and %s through %s" : ", %s through %s");
            },
        .format =
            [dom_set, drops_day_and](const string&) {
              if (!dom_set) return string(", only on %s");
              if (drops_day_and) return string("on %s");
              return string(", and on %s");
            },
    };
    string out = Segment(expr, d);
    string first_step = Split(items[0], '/').size() > 1 ? Split(items[0], '/')[1] : "";
    bool has_first_step = Split(items[0], '/').size() > 1;
    // Items of a list with steps are phrased one by one without the "and", so it is put before the
    // whole. With a day of month set, "1-5/2,6" reads ", and every 2 days of the week, Monday
    // through Friday and on Saturday".
    if (list_with_step && !out.empty() && dom_set &&
        (!has_first_step ? Has(items[0], '-') || drops_day_and : IntOr(first_step, -1) != 1)) {
      out = ", and " + RemoveLeadingComma(out);
    }
    return out;
  }

  string Month() {
    Describers d{
        .all = "",
        .single =
            [](const string& s) {
              // Text that is no number reads as 0 here, which falls outside 1 to 12 and gives
              // "undefined".
              long long n = IntOr(s, 0);
              return n >= 1 && n <= 12 ? string(kMonths[n - 1]) : string("undefined");
            },
        .increment = [](const string& s) { return IntOr(s, -1) == 1 ? string() : string(", every %s months"); },
        .range = [](const string&) { return string(", %s through %s"); },
        .format = [](const string&) { return string(", only in %s"); },
    };
    return Segment(p_[4], d);
  }

  string DayOfMonth() {
    const string& expr = p_[3];
    // An unrestricted day of month stays silent when a weekday is given; "every day" would
    // contradict it.
    if (expr == "*" && p_[5] != "*") return "";
    Describers d{
        .all = ", every day",
        .single = [](const string& s) { return s; },
        .increment = [](const string& s) { return string(s == "1" ? ", every day" : ", every %s days in a month"); },
        .range = [](const string&) { return string(", between day %s and %s of the month"); },
        .format = [](const string&) { return string(", on day %s of the month"); },
    };
    return Segment(expr, d);
  }

  string Year() {
    Describers d{
        .all = "",
        .single =
            [](const string& s) {
              // Text that is not purely digits, including an empty string, passes through
              // unchanged.
              if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit)) return s;
              long long y = IntOr(s, 0);
              // Two-digit years are read as years of the 1900s.
              if (y >= 0 && y <= 99) y += 1900;
              return std::to_string(y);
            },
        .increment = [](const string& s) { return string(IsOne(s) ? ", every %s year" : ", every %s years"); },
        .range = [](const string&) { return string(", %s through %s"); },
        .format = [](const string&) { return string(", only in %s"); },
    };
    return Segment(p_[6], d);
  }

  // Seconds, minutes, hours, day of month, month, day of week, year.
  std::vector<string> p_;
};

// Orders the items of a list the way the describer's reference sorts them:
// numbers by value, while an item that is no number compares equal to
// everything, so ranges and steps stay about where they were written. The
// order of such mixed lists follows from the sort itself (one ascending or
// reversed descending run, then binary insertion), which is reproduced here.
void SortListItems(std::vector<string>& items) {
  auto number = [](const string& s) -> std::optional<long long> {
    if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit)) return std::nullopt;
    return IntOr(s, 0);
  };
  auto compare = [&](const string& a, const string& b) -> int {
    auto x = number(a);
    auto y = number(b);
    if (!x || !y) return 0;
    return *x < *y ? -1 : *x > *y ? 1 : 0;
  };
  size_t n = items.size();
  if (n < 2) return;
  size_t run = 2;
  bool descending = compare(items[1], items[0]) < 0;
  for (size_t i = 2; i < n; ++i) {
    int order = compare(items[i], items[i - 1]);
    // A descending run must fall strictly, because reversing equal items would swap their order.
    // For 5,3,1,4 the run is 5,3,1; it is turned into 1,3,5 and then 4 is inserted before 5.
    if (descending ? order >= 0 : order < 0) break;
    ++run;
  }
  if (descending) std::reverse(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(run));
  for (size_t start = run; start < n; ++start) {
    string pivot = items[start];
    size_t left = 0;
    size_t right = start;
    while (left < right) {
      size_t mid = left + ((right - left) >> 1);
      // A tie moves right, so an item lands after those it compares equal to, ranges and steps
      // included.
      if (compare(pivot, items[mid]) < 0) {
        right = mid;
      } else {
        left = mid + 1;
      }
    }
    for (size_t k = start; k > left; --k) items[k] = std::move(items[k - 1]);
    items[left] = std::move(pivot);
  }
}

// Splits the expression at spaces and returns seven fields, or an error if there are fewer than
// five or more than seven. Lists are tidied on the way: blanks and empty items go, numbers lose
// leading zeros, and the items are sorted.
core::Result<std::vector<string>> ExtractParts(string_view expr) {
  while (!expr.empty() && std::isspace(static_cast<unsigned char>(expr.front()))) expr.remove_prefix(1);
  while (!expr.empty() && std::isspace(static_cast<unsigned char>(expr.back()))) expr.remove_suffix(1);
  std::vector<string> parts;
  for (const string& p : Split(expr, ' '))
    if (!p.empty()) parts.push_back(p);
  if (parts.empty()) parts.push_back("");
  for (string& part : parts) {
    if (!Has(part, ',')) continue;
    std::vector<string> items;
    for (string item : Split(part, ',')) {
      while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.erase(0, 1);
      while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.pop_back();
      if (item.empty()) continue;
      // Up to 15 digits, as many as LeadingInt reads; a longer number stays as written rather than
      // being cut short.
      if (std::all_of(item.begin(), item.end(), IsDigit) && item.size() < 16) {
        item = std::to_string(IntOr(item, 0));
      }
      items.push_back(item);
    }
    if (items.empty()) items.push_back("*");
    // A list holding "*" keeps its written order, because Describe later looks at whether it
    // starts with "*".
    if (std::find(items.begin(), items.end(), "*") == items.end()) SortListItems(items);
    part = Join(items, ",");
  }
  if (parts.size() < 5) {
    return core::Fail("Expression has only " + std::to_string(parts.size()) + " part" + (parts.size() == 1 ? "" : "s") +
                      ". At least 5 parts are required.");
  }
  if (parts.size() > 7) return core::Fail("Expression has " + std::to_string(parts.size()) + " parts; too many!");
  if (parts.size() == 5) {
    // The usual five fields start at minutes, so seconds and year are added as empty.
    parts.insert(parts.begin(), "");
    parts.push_back("");
  } else if (parts.size() == 6) {
    // Six fields are ambiguous: the extra one is either a year at the end or seconds at the front.
    // Four digits in a row in the last field, or a "?" where a minute-first expression has its day
    // fields, mean a year. So "0 9 * * 1 2025" has a year, and "0 0 9 * * 1" starts with seconds.
    bool four_digits = false;
    for (size_t i = 0; i + 4 <= parts[5].size() && !four_digits; ++i)
      four_digits = std::all_of(parts[5].begin() + i, parts[5].begin() + i + 4, IsDigit);
    if (four_digits || parts[4] == "?" || parts[2] == "?") {
      parts.insert(parts.begin(), "");
    } else {
      parts.push_back("");
    }
  }
  return parts;
}

void ReplaceFirst(string& s, string_view from, string_view to) {
  if (size_t i = s.find(from); i != string::npos) s.replace(i, from.size(), to);
}

// Rewrites seven fields in place into digits and plain operators. The steps build on each other:
// upper case comes before the name lookups, and names become numbers before duplicates are
// dropped.
void Normalize(std::vector<string>& p) {
  for (string& part : p) part = core::ToUpperAscii(part);
  ReplaceFirst(p[3], "?", "*");
  ReplaceFirst(p[5], "?", "*");
  ReplaceFirst(p[2], "?", "*");
  // Later code compares with the literal "0", so "00" has to be reduced first.
  for (int i = 0; i <= 2; ++i) p[i] = StripLeadingZeros(p[i], "");
  // A step from the field's first value is a step over the whole field.
  const std::array<string_view, 7> first_steps = {"0/", "0/", "0/", "1/", "1/", "", "1/"};
  // The day of week has no entry here: "0/2" stays as it is and becomes "0-6/2" in the last loop.
  for (size_t i = 0; i < p.size(); ++i) {
    if (!first_steps[i].empty() && p[i].starts_with(first_steps[i])) p[i].replace(0, 2, "*/");
  }
  // Numbers after "#" and "/" are not days and keep their zeros.
  p[5] = StripLeadingZeros(p[5], "#/");
  {
    // Must run before 7 is turned into 0 below, or the full week "0-7" would end up as "0-0".
    std::vector<string> items = Split(p[5], ',');
    for (string& item : items)
      if (item == "0-7" || item.starts_with("0-7/")) item.replace(0, 3, "0-6");
    p[5] = Join(items, ",");
  }
  {
    // Sunday may be written 7; a number after "/" or "#" is no day.
    string out;
    const string& s = p[5];
    for (size_t i = 0; i < s.size();) {
      if (IsDigit(s[i]) && (i == 0 || (!IsDigit(s[i - 1]) && s[i - 1] != '#' && s[i - 1] != '/' && s[i - 1] != ' '))) {
        size_t j = i;
        while (j < s.size() && IsDigit(s[j])) ++j;
        string num = s.substr(i, j - i);
        out += num == "7" ? "0" : num;
        i = j;
      } else {
        out += s[i++];
      }
    }
    p[5] = out;
  }
  {
    // An item that is just L stands for Saturday. Any other L is left in place, and Validate
    // rejects it.
    std::vector<string> items = Split(p[5], ',');
    for (string& item : items)
      if (item == "L") item = "6";
    p[5] = Join(items, ",");
  }
  static constexpr std::array<string_view, 7> days = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  for (size_t d = 0; d < days.size(); ++d) ReplaceAll(p[5], days[d], std::to_string(d));
  {
    std::vector<string> items = Split(p[5], ',');
    // Comparing after the name lookup lets "SUN,0" shrink to "0". Empty items are kept here and
    // removed in the last loop.
    std::vector<string> kept;
    for (const string& item : items)
      if (item.empty() || std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(item);
    p[5] = Join(kept, ",");
  }
  static constexpr std::array<string_view, 12> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (size_t m = 0; m < months.size(); ++m) ReplaceAll(p[4], months[m], std::to_string(m + 1));
  // Second 0 means the same as no seconds field, and TimeOfDay's shorter forms test for an empty
  // one.
  if (p[0] == "0") p[0] = "";
  // A single hour under minutes or seconds that repeat is the range of that hour.
  if (!Has(p[2], '*') && !Has(p[2], '-') && !Has(p[2], ',') && !Has(p[2], '/') &&
      (Has(p[1], '*') || Has(p[1], '/') || Has(p[0], '*') || Has(p[0], '/'))) {
    p[2] += "-" + p[2];
  }
  // A step with a start but no end is given the field's last value, so month "3/2" becomes
  // "3-12/2". The time fields and the day of month have no entry and keep their "starting"
  // wording.
  const std::array<string_view, 7> step_through = {"", "", "", "", "12", "6", "9999"};
  for (size_t i = 0; i < p.size(); ++i) {
    if (Has(p[i], ',')) {
      std::vector<string> kept;
      for (const string& item : Split(p[i], ','))
        if (!item.empty()) kept.push_back(item);
      // A field made up of commas alone counts as unrestricted.
      p[i] = kept.empty() ? "*" : Join(kept, ",");
    }
    if (p[i] == "*/1") p[i] = "*";
    if (!step_through[i].empty() && Has(p[i], '/') && !p[i].starts_with("*") && !Has(p[i], '-') && !Has(p[i], ',')) {
      std::vector<string> s = Split(p[i], '/');
      p[i] = s[0] + "-" + string(step_through[i]) + "/" + s[1];
    }
  }
}

// Returns the first problem found. Characters and zero steps are checked over the seven fields
// before the ranges are looked at.
core::Status Validate(const std::vector<string>& p) {
  auto allowed = [](char c) { return IsDigit(c) || c == ',' || c == '-' || c == '*' || c == '/'; };
  for (const string& part : p) {
    // Every run of characters a field may not hold, joined by commas.
    std::vector<string> invalid;
    for (size_t i = 0; i < part.size();) {
      if (allowed(part[i])) {
        ++i;
        continue;
      }
      // Gathers a whole run, so an unknown name such as FOO is reported as one value instead of
      // three letters.
      size_t j = i;
      while (j < part.size() && !allowed(part[j])) ++j;
      invalid.push_back(part.substr(i, j - i));
      i = j;
    }
    if (!invalid.empty()) return core::New("Expression contains invalid values: '" + Join(invalid, ",") + "'");
    for (const string& item : Split(part, ',')) {
      std::vector<string> s = Split(item, '/');
      // Catches "0" and "00" alike; an empty step passes this test.
      if (s.size() > 1 && !s[1].empty() && std::all_of(s[1].begin(), s[1].end(), [](char c) { return c == '0'; })) {
        return core::New("step value must be greater than 0");
      }
    }
  }
  struct Bound {
    long long min, max;
    string_view message;
  };
  const std::array<Bound, 6> bounds = {{{0, 59, "seconds part must be >= 0 and <= 59"},
                                        {0, 59, "minutes part must be >= 0 and <= 59"},
                                        {0, 23, "hours part must be >= 0 and <= 23"},
                                        {1, 31, "DOM part must be >= 1 and <= 31"},
                                        {1, 12, "month part must be >= 1 and <= 12"},
                                        {0, 6, "DOW part must be >= 0 and <= 6"}}};
  // The table has six entries, so the year is not range-checked.
  for (size_t i = 0; i < bounds.size(); ++i) {
    for (const string& item : Split(p[i], ',')) {
      std::vector<long long> values;
      // Items that start with "*" are skipped. An empty item has no number, so item[0] is not
      // read. For "5-70" both 5 and 70 are checked, while a step after "/" is not.
      if (auto v = LeadingInt(item); v && IsDigit(item[0])) {
        values.push_back(*v);
        size_t dash = item.find('-');
        if (dash != string::npos) {
          if (auto w = LeadingInt(string_view(item).substr(dash + 1))) values.push_back(*w);
        }
      }
      for (long long v : values)
        if (v < bounds[i].min || v > bounds[i].max) return core::New(string(bounds[i].message));
    }
  }
  return {};
}

}  // namespace

core::Result<string> Describe(string_view expr) {
  string_view trimmed = expr;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  if (trimmed.empty()) return core::Fail("cron expression is empty");
  if (expr.starts_with("@")) {
    if (expr == "@reboot") return string("Run once, at startup");
    // Ordinary five-field expressions that go through the same steps below, so "@daily" comes out
    // as "At 12:00 AM".
    static constexpr std::array<std::pair<string_view, string_view>, 7> specials = {{
        {"@yearly", "0 0 1 JAN *"},
        {"@annually", "0 0 1 JAN *"},
        {"@monthly", "0 0 1 * *"},
        {"@weekly", "0 0 * * SUN"},
        {"@daily", "0 0 * * *"},
        {"@midnight", "0 0 * * *"},
        {"@hourly", "0 * * * *"},
    }};
    auto it = std::find_if(specials.begin(), specials.end(), [&](const auto& s) { return s.first == expr; });
    if (it == specials.end()) return core::Fail("Unknown special expression.");
    expr = it->second;
  }
  auto parts = ExtractParts(expr);
  if (!parts) return core::Fail(parts.error());
  Normalize(*parts);
  // Validation runs before the wildcard rewriting below, which would otherwise replace a faulty
  // field with "*" and hide the error.
  if (auto err = Validate(*parts)) return core::Fail(err);
  auto wildcard_item = [](const string& part) {
    if (!Has(part, ',')) return false;
    std::vector<string> items = Split(part, ',');
    return std::find(items.begin(), items.end(), "*") != items.end();
  };
  std::vector<string>& p = *parts;
  // Cron runs a job when either restricted day field matches, so "1,*" as day of month already
  // covers each day and the weekday no longer limits anything. A field beginning with "*" counts
  // as unrestricted, and the other one then still applies. This has to happen before the loop
  // below collapses such lists.
  for (auto [part, other] : {std::pair{3, 5}, std::pair{5, 3}}) {
    if (wildcard_item(p[part]) && p[part][0] != '*' && (p[other].empty() || p[other][0] != '*')) p[other] = "*";
  }
  for (string& part : p)
    if (wildcard_item(part)) part = "*";
  return Descriptor(std::move(p)).Full();
}

}  // namespace platform::cron
