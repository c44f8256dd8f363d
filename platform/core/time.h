// Go's time values and layouts.
//
// A Time is an instant (seconds and nanoseconds since the Unix epoch) with
// the fixed UTC offset and zone abbreviation it is shown in; it keeps them
// through formatting, so that times read from the service or printed to the
// user look exactly as in Go tools. Layouts are Go's reference-time language
// ("2006-01-02T15:04:05Z07:00"), for both Format and Parse.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/duration.h"
#include "platform/core/result.h"

namespace platform::core {

// Go's standard layouts.
inline constexpr std::string_view kLayout = "01/02 03:04:05PM '06 -0700";
inline constexpr std::string_view kANSIC = "Mon Jan _2 15:04:05 2006";
inline constexpr std::string_view kUnixDate = "Mon Jan _2 15:04:05 MST 2006";
inline constexpr std::string_view kRubyDate = "Mon Jan 02 15:04:05 -0700 2006";
inline constexpr std::string_view kRFC822 = "02 Jan 06 15:04 MST";
inline constexpr std::string_view kRFC822Z = "02 Jan 06 15:04 -0700";
inline constexpr std::string_view kRFC850 = "Monday, 02-Jan-06 15:04:05 MST";
inline constexpr std::string_view kRFC1123 = "Mon, 02 Jan 2006 15:04:05 MST";
inline constexpr std::string_view kRFC1123Z = "Mon, 02 Jan 2006 15:04:05 -0700";
inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kKitchen = "3:04PM";
inline constexpr std::string_view kStamp = "Jan _2 15:04:05";
inline constexpr std::string_view kStampMilli = "Jan _2 15:04:05.000";
inline constexpr std::string_view kStampMicro = "Jan _2 15:04:05.000000";
inline constexpr std::string_view kStampNano = "Jan _2 15:04:05.000000000";
inline constexpr std::string_view kDateTime = "2006-01-02 15:04:05";
inline constexpr std::string_view kDateOnly = "2006-01-02";
inline constexpr std::string_view kTimeOnly = "15:04:05";
// The layout of Time::String().
inline constexpr std::string_view kDefaultTimeLayout = "2006-01-02 15:04:05.999999999 -0700 MST";

class Time {
 public:
  // Go's zero time: January 1, year 1, 00:00:00 UTC.
  Time() = default;

  // The instant sec seconds and nsec nanoseconds after the Unix epoch, in
  // the local zone (as Go's time.Unix). nsec may be outside [0, 1e9).
  static Time Unix(std::int64_t sec, std::int64_t nsec = 0);
  // The time with the given civil fields in the fixed zone (offset in
  // seconds east of UTC, abbreviation zone). Out-of-range fields are
  // normalised as in Go: October 32 is November 1.
  static Time Date(std::int64_t year, int month, int day, int hour = 0, int min = 0, int sec = 0, int nsec = 0,
                   int offset = 0, std::string_view zone = "UTC");

  std::int64_t Unix() const { return sec_; }
  std::int64_t UnixMilli() const;
  // Nanoseconds since the epoch; undefined outside the years 1678 to 2262,
  // as in Go.
  std::int64_t UnixNano() const;

  // The civil fields in the time's own zone.
  std::int64_t Year() const;
  int Month() const;   // 1..12
  int Day() const;     // 1..31
  int Hour() const;    // 0..23
  int Minute() const;  // 0..59
  int Second() const;  // 0..59
  int Nanosecond() const { return nsec_; }
  int Weekday() const;  // 0 is Sunday
  int YearDay() const;  // 1..366

  // The zone: seconds east of UTC and the abbreviation ("" for a zone that
  // only has an offset).
  int Offset() const { return offset_; }
  const std::string& ZoneName() const { return zone_; }

  // The same instant in UTC, in the local zone, or in a fixed zone.
  Time UTC() const;
  Time Local() const;
  Time In(int offset, std::string_view zone = "") const;

  Time Add(Duration d) const;
  // The duration t - u, saturated at the limits of Duration as in Go.
  Duration Sub(const Time& u) const;

  bool IsZero() const { return sec_ == kZeroSec && nsec_ == 0; }
  bool Before(const Time& u) const { return Compare(u) < 0; }
  bool After(const Time& u) const { return Compare(u) > 0; }
  // Whether both are the same instant, whatever their zones.
  bool Equal(const Time& u) const { return Compare(u) == 0; }

  // Comparison is by instant; the zone does not take part.
  friend bool operator==(const Time& a, const Time& b) { return a.Equal(b); }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) { return a.Compare(b) <=> 0; }
  friend Time operator+(const Time& t, Duration d) { return t.Add(d); }
  friend Time operator-(const Time& t, Duration d) { return t.Add(-d); }
  friend Duration operator-(const Time& a, const Time& b) { return a.Sub(b); }

  // Text in a Go layout.
  std::string Format(std::string_view layout) const;
  void AppendFormat(std::string& out, std::string_view layout) const;
  // "2006-01-02 15:04:05.999999999 -0700 MST".
  std::string String() const;
  // Go syntax: "time.Date(2009, time.November, 10, 23, 0, 0, 0, time.UTC)".
  std::string GoString() const;

 private:
  static constexpr std::int64_t kZeroSec = -62135596800;  // 0001-01-01T00:00:00Z

  int Compare(const Time& u) const {
    if (sec_ != u.sec_) return sec_ < u.sec_ ? -1 : 1;
    if (nsec_ != u.nsec_) return nsec_ < u.nsec_ ? -1 : 1;
    return 0;
  }
  // Seconds since the epoch on the time's own wall clock. Instants near the
  // limits of int64 wrap around instead of overflowing, as they do in Go.
  std::int64_t LocalSec() const { return WrapAdd(sec_, offset_); }
  static std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
  }

  std::int64_t sec_ = kZeroSec;
  std::int32_t nsec_ = 0;
  std::int32_t offset_ = 0;
  std::string zone_ = "UTC";
};

// The current time in the local zone.
Time Now();

// t in a Go layout (as Go's t.Format(layout)).
std::string Format(const Time& t, std::string_view layout);

// Reads value in a Go layout. Without zone information the result is UTC; a
// numeric offset or abbreviation that the local zone uses at that instant
// gives the local zone, otherwise a fixed zone with what was read (an
// unknown abbreviation gets offset zero, as in Go).
Result<Time> Parse(std::string_view layout, std::string_view value);

// The error of Parse, with the parts of Go's time.ParseError.
class TimeParseError final : public ErrorBase {
 public:
  TimeParseError(std::string layout, std::string value, std::string layout_elem, std::string value_elem,
                 std::string message)
      : layout_(std::move(layout)),
        value_(std::move(value)),
        layout_elem_(std::move(layout_elem)),
        value_elem_(std::move(value_elem)),
        message_(std::move(message)) {}

  std::string Message() const override;
  const std::string& layout() const { return layout_; }
  const std::string& value() const { return value_; }
  const std::string& layout_elem() const { return layout_elem_; }
  const std::string& value_elem() const { return value_elem_; }

 private:
  std::string layout_, value_, layout_elem_, value_elem_, message_;
};

}  // namespace platform::core
