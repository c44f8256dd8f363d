/*
 * Turns a schedule text into a duration text or hashed cron fields. CanonicalExpression trims the
 * text, swaps in a known macro's replacement and tries the duration reader first; a text that
 * fails there and does not begin with P goes on to the cron split, HashSegments and a check of
 * each field. One running hash, seeded by the workload's hash, passes by reference through
 * HashUnit, so a hashed unit depends on the units hashed before it. A core::Status tests true when
 * it holds an error.
 */
#include "veltrane-sdk/pkg/schedule/canonical.h"

#include <array>
#include <optional>

#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/cron/expression.h"
#include "platform/url/values.h"

namespace veltrane_sdk::schedule {

namespace core = platform::core;
namespace cron = platform::cron;

namespace {

// The standard offset basis and prime of 64-bit FNV-1a. HashUnit also uses the prime to mix in
// field positions, so changing either constant moves hashed schedules.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// Indexed by field position, seconds first. Version 4 can draw high itself; version 3 stops one
// short of it.
struct HashBounds {
  uint64_t low;
  uint64_t high;
};

// Day of month stops at 28 so that every hashed day exists in every month.
constexpr std::array<HashBounds, 6> kHashBounds = {{{0, 59}, {0, 59}, {0, 23}, {1, 28}, {1, 12}, {0, 6}}};

struct TickerMacro {
  std::string_view name;
  std::string_view replacement;
};
// Names are lower case because the lowered schedule text is compared with them. A replacement
// still goes through the duration reader or the cron split.
constexpr TickerMacro kTickerMacros[] = {
    {"@never", "P0D"},
    {"@default", "P1D"},
    {"@midnight", "H H(0-2) * * *"},
    {"@fortnightly", "P2W"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpace(std::string_view s) { return platform::core::TrimAsciiSpace(s); }

// A run of decimal digits as an unsigned 64-bit number, failing as the
// service's number reader does when it does not fit.
core::Result<uint64_t> ParseDigits(std::string_view digits) {
  uint64_t n = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<uint64_t>(c - '0'), &n))
      return core::Fail(core::Sprintf("strconv.ParseUint: parsing %q: value out of range", digits));
  }
  return n;
}

size_t DigitRun(std::string_view s, size_t at) {
  size_t end = at;
  while (end < s.size() && IsDigit(s[end])) ++end;
  return end - at;
}

// The first "(a-b)" in unit, scanned left to right (the pattern
// \((\d+)-(\d+)\) without a regular-expression engine).
std::optional<std::pair<std::string_view, std::string_view>> FindRange(std::string_view unit) {
  for (size_t open = unit.find('('); open != std::string_view::npos; open = unit.find('(', open + 1)) {
    const size_t a = open + 1, alen = DigitRun(unit, a);
    if (alen == 0 || a + alen >= unit.size() || unit[a + alen] != '-') continue;
    const size_t b = a + alen + 1, blen = DigitRun(unit, b);
    if (blen == 0 || b + blen >= unit.size() || unit[b + blen] != ')') continue;
    return std::pair{unit.substr(a, alen), unit.substr(b, blen)};
  }
  return std::nullopt;
}

// The first "/n" in unit (the pattern /(\d+)).
std::optional<std::string_view> FindStep(std::string_view unit) {
  for (size_t slash = unit.find('/'); slash != std::string_view::npos; slash = unit.find('/', slash + 1)) {
    if (size_t len = DigitRun(unit, slash + 1); len > 0) return unit.substr(slash + 1, len);
  }
  return std::nullopt;
}

core::Result<std::string> HashUnit(std::string_view unit, int position, uint64_t& h, HashRules rules) {
  // Mixing in the position makes two plain H fields draw from different hashes; h stays changed
  // for the caller's next unit.
  h = (h ^ static_cast<uint64_t>(position)) * kFnvPrime;
  uint64_t low = kHashBounds[position].low, high = kHashBounds[position].high;
  if (auto range = FindRange(unit)) {
    core::Result<uint64_t> a = ParseDigits(range->first);
    if (!a) return core::Fail(core::Errorf("bad cron interval: %w", a.error()));
    core::Result<uint64_t> b = ParseDigits(range->second);
    if (!b) return core::Fail(core::Errorf("bad cron interval: %w", b.error()));
    // Limits count only strictly inside the bounds, which keeps low below high. For hours, H(0-2)
    // leaves low at 0 and makes 2 the high; in H(5-3), 3 is not above the new low of 5, so high
    // stays 23.
    if (low < *a && *a < high) low = *a;
    if (low < *b && *b < high) high = *b;
  }
  if (auto step_text = FindStep(unit)) {
    core::Result<uint64_t> step = ParseDigits(*step_text);
    if (!step) return core::Fail(core::Errorf("bad cron period: %w", step.error()));
    const uint64_t n = *step;
    if (n == 0) return core::Fail(core::Sprintf("bad cron period: step of zero in %q", unit));
    uint64_t start = 0;
    if (rules == HashRules::kVersion3) {
      // For minutes H/15 the AND keeps the low four bits of h, which equals version 4's h mod 16,
      // so both versions start at the same minute.
      start = low + (h & (n - low));  // wraps when n < low, as the service's does
    } else {
      const uint64_t span = n - low + 1;
      // The span is zero when n is low - 1, as in H(5-9)/4 for minutes, or when low is 0 and n is
      // the largest 64-bit value; the modulo below would then divide by zero.
      if (span == 0)
        return core::Fail(core::Sprintf("bad cron period: step %d below the field's low bound in %q", n, unit));
      start = low + h % span;
    }
    // A sum that wraps would fall back below high and never end the list;
    // a value that large is outside the field anyway.
    if (start < low) return std::string();
    std::string out;
    for (uint64_t v = start; rules == HashRules::kVersion3 ? v < high : v <= high;) {
      if (!out.empty()) out += ',';
      out += std::to_string(v);
      // Stops when the next value would not fit in 64 bits; a wrapped one could land below high
      // again and extend the list.
      if (__builtin_add_overflow(v, n, &v)) break;
    }
    return out;
  }
  // Neither divisor can be zero because low stays below high. H(0-2) gives 0 or 1 in version 3,
  // and 0, 1 or 2 in version 4.
  const uint64_t value = rules == HashRules::kVersion3 ? low + h % (high - low) : low + h % (high - low + 1);
  return std::to_string(value);
}

}  // namespace

uint64_t HashWorkload64(std::string_view cluster, std::string_view resource, std::string_view namespace_,
                        std::string_view name) {
  platform::url::Values q;
  if (!cluster.empty()) q.Set("clusterName", std::string(cluster));
  if (!resource.empty()) q.Set("workloadResource", std::string(resource));
  q.Set("workloadNamespace", namespace_.empty() ? std::string("-") : std::string(namespace_));
  if (!name.empty()) q.Set("workloadName", std::string(name));
  uint64_t h = kFnvOffset;
  // The encoded text is what gets hashed, so key names, escapes and the "-" for an empty namespace
  // all decide where a workload lands.
  for (unsigned char c : q.Encode()) h = (h ^ c) * kFnvPrime;
  return h;
}

core::Status HashSegments(std::vector<std::string>& fields, bool macro, uint64_t hash, HashRules rules) {
  uint64_t h = hash;
  const int count = static_cast<int>(std::min<size_t>(fields.size(), kHashBounds.size()));
  for (int position = 0; position < count; ++position) {
    std::vector<std::string> units;
    if (rules == HashRules::kVersion3) {
      units.push_back(fields[position]);
    } else {
      std::string_view field = fields[position];
      for (size_t start = 0;;) {
        size_t comma = field.find(',', start);
        units.emplace_back(field.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    std::string joined;
    for (size_t i = 0; i < units.size(); ++i) {
      std::string unit = std::move(units[i]);
      bool hashed = unit.starts_with('H');
      if (!hashed) {
        if (macro && unit != "*" && position >= 1) {
          unit = "H";
          hashed = true;
        } else if (position == 1 && unit.starts_with("*/")) {
          unit[0] = 'H';
          hashed = true;
        } else if (position == 1 && unit == "0") {
          unit = "H";
          hashed = true;
        }
      }
      if (hashed) {
        core::Result<std::string> value = HashUnit(unit, position, h, rules);
        if (!value) return value.error();
        unit = std::move(*value);
      }
      if (i > 0) joined += ',';
      joined += unit;
    }
    fields[position] = std::move(joined);
  }
  return {};
}

core::Result<duration::Period> ParseSchedulePeriod(std::string_view text) {
  // The shared codec also reads a signed "-P..." form; a schedule has no
  // sign, so such a text is read as the codec reads any text without "P".
  if (text.starts_with('-')) return core::Fail("duration must start with 'P'");
  return duration::Parse(text);
}

core::Result<std::string> CanonicalExpression(std::string_view schedule, uint64_t hash, HashRules rules,
                                              PeriodParser parse) {
  std::string_view text = TrimSpace(schedule);
  if (text.empty()) return core::Fail("empty schedule");
  // Taken before the replacement below, whose text no longer begins with "@".
  const bool macro = text.starts_with('@');
  const std::string lower = core::ToLowerAscii(text);
  for (const TickerMacro& m : kTickerMacros) {
    if (lower == m.name) {
      text = m.replacement;
      break;
    }
  }
  core::Result<duration::Period> period = parse(text);
  if (period) return duration::Format(*period);
  // Only a text beginning with P reports the duration error; "-P1D" goes on and reports the cron
  // split's error instead.
  if (text.starts_with('P') || text.starts_with('p')) return core::Fail(period.error());

  core::Result<std::vector<std::string>> fields = cron::Split(text);
  if (!fields) return core::Fail(fields.error());
  if (core::Status s = HashSegments(*fields, macro, hash, rules); s) return core::Fail(s);
  std::string out;
  for (size_t position = 0; position < fields->size(); ++position) {
    // Checked after hashing, so the check sees final values, including the empty list that an
    // oversized step leaves.
    if (core::Status s = cron::CheckField((*fields)[position], static_cast<int>(position)); s) return core::Fail(s);
    if (position > 0) out += ' ';
    out += (*fields)[position];
  }
  return out;
}

}  // namespace veltrane_sdk::schedule
