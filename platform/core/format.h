// Go-compatible text formatting: Sprintf, Sprint, Sprintln and Errorf.
//
// Every library composes its messages with these so that they read exactly
// like the Go tools users already know, down to the error texts for mistakes
// in a format string (`%!d(string=hi)`, `%!v(MISSING)`, `%!(EXTRA int=1)`).
//
//   Sprintf("%s has %d items", name, n);
//   Sprintf("%-8q|%6.2f|%x", s, x, bytes);
//   Errorf("reading %s: %w", path, err);        // wraps err for Is/As
//
// Operands are FormatArg values: the scalar types Go's fmt knows, strings,
// errors, durations, times, and any dynamic value that implements
// Formattable. Callers that build their operands at run time (the template
// engine's printf) pass a span of FormatArg instead of a variadic list.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/format_float.h"

namespace platform::core {

class Time;
class Formatter;

// A dynamic value that formats itself, the way Go's fmt prints a value of an
// arbitrary type by reflection. The value model implements it for lists,
// maps and records.
class Formattable {
 public:
  virtual ~Formattable() = default;

  // The Go type name that %T prints, e.g. "[]interface {}" or "map[string]int".
  virtual std::string TypeName() const = 0;

  // The text of the value's String() or Error() method, when it has one. Like
  // Go, the formatter prints this text for %v %s %q %x %X instead of calling
  // Format. The default: no such method.
  virtual std::optional<std::string> String() const { return std::nullopt; }

  // Writes the value under verb ('v', 'd', 's', ...) with f's flags, width and
  // precision. Elements are printed through f.Print so that they are
  // formatted by the same rules; an unsupported verb calls f.BadVerb(verb).
  virtual void Format(Formatter& f, char32_t verb) const = 0;

  // Whether the Go type is a string underneath (type Name string); Sprint
  // adds no space next to such operands, as next to strings.
  virtual bool IsStringKind() const { return false; }
};

// One operand of a formatting call. It refers to, and does not own, strings,
// byte slices, errors, times and Formattables: build it for the duration of
// the call (as the variadic overloads do) or keep the referenced values alive.
class FormatArg {
 public:
  // The kinds differ in Go's type name (%T) and in how %v prints them:
  // int8 and int64 print alike, uint8 and int32 are Go's byte and rune.
  enum class Kind : std::uint8_t {
    kNil,
    kBool,
    kInt,
    kInt8,
    kInt16,
    kInt32,
    kInt64,
    kUint,
    kUint8,
    kUint16,
    kUint32,
    kUint64,
    kUintptr,
    kFloat32,
    kFloat64,
    kString,
    kBytes,     // Go's []byte
    kError,     // a non-empty Error
    kDuration,  // Go's time.Duration, nanoseconds
    kTime,      // Go's time.Time
    kCustom,    // a Formattable
  };

  FormatArg() : kind_(Kind::kNil) { u_.i = 0; }
  FormatArg(std::nullptr_t) : FormatArg() {}
  FormatArg(bool v) : kind_(Kind::kBool) { u_.b = v; }

  // C++ integer types map to Go's: int is Go's int, long and long long are
  // int64, char and unsigned char are byte (uint8), char32_t is rune (int32).
  FormatArg(char v) : kind_(Kind::kUint8) { u_.u = static_cast<unsigned char>(v); }
  FormatArg(signed char v) : kind_(Kind::kInt8) { u_.i = v; }
  FormatArg(short v) : kind_(Kind::kInt16) { u_.i = v; }
  FormatArg(int v) : kind_(Kind::kInt) { u_.i = v; }
  FormatArg(long v) : kind_(Kind::kInt64) { u_.i = v; }
  FormatArg(long long v) : kind_(Kind::kInt64) { u_.i = v; }
  FormatArg(unsigned char v) : kind_(Kind::kUint8) { u_.u = v; }
  FormatArg(unsigned short v) : kind_(Kind::kUint16) { u_.u = v; }
  FormatArg(unsigned v) : kind_(Kind::kUint) { u_.u = v; }
  FormatArg(unsigned long v) : kind_(Kind::kUint64) { u_.u = v; }
  FormatArg(unsigned long long v) : kind_(Kind::kUint64) { u_.u = v; }
  FormatArg(char32_t v) : kind_(Kind::kInt32) { u_.i = static_cast<std::int32_t>(v); }

  FormatArg(double v) : kind_(Kind::kFloat64) { u_.f = v; }
  // Keeps its 32-bit nature: float32(0.1) prints as 0.1, not 0.10000000149011612.
  FormatArg(float v) : kind_(Kind::kFloat32) { u_.f = v; }

  FormatArg(std::string_view v) : kind_(Kind::kString) { SetText(v); }
  FormatArg(const std::string& v) : FormatArg(std::string_view(v)) {}
  // A null pointer is nil.
  FormatArg(const char* v) { SetCString(v); }
  // Other pointers would silently become bools; print what they point to.
  template <class T>
  FormatArg(const T*) = delete;

  // An empty Error is nil, as a nil error is in Go.
  FormatArg(const Error& v) : kind_(v ? Kind::kError : Kind::kNil) { u_.err = &v; }

  template <class Rep, class Period>
  requires std::is_integral_v<Rep> FormatArg(std::chrono::duration<Rep, Period> v) : kind_(Kind::kDuration) {
    u_.i = std::chrono::duration_cast<std::chrono::nanoseconds>(v).count();
  }

  FormatArg(const Time& v) : kind_(Kind::kTime) { u_.time = &v; }
  FormatArg(const Formattable& v) : kind_(Kind::kCustom) { u_.custom = &v; }

  // An integer of an explicit Go kind (kInt .. kUintptr).
  static FormatArg Signed(std::int64_t v, Kind kind);
  static FormatArg Unsigned(std::uint64_t v, Kind kind);
  // Go's []byte: %s prints the bytes as text, %v as [104 105], %x as hex.
  static FormatArg Bytes(std::string_view bytes);

  Kind kind() const { return kind_; }
  bool IsNil() const { return kind_ == Kind::kNil; }
  bool IsSigned() const { return kind_ >= Kind::kInt && kind_ <= Kind::kInt64; }
  bool IsUnsigned() const { return kind_ >= Kind::kUint && kind_ <= Kind::kUintptr; }
  bool IsInteger() const { return IsSigned() || IsUnsigned(); }
  bool IsFloat() const { return kind_ == Kind::kFloat32 || kind_ == Kind::kFloat64; }

  // Accessors; each is valid only for the kinds named.
  bool AsBool() const { return u_.b; }                                  // kBool
  std::int64_t AsInt() const { return u_.i; }                           // signed kinds, kDuration
  std::uint64_t AsUint() const { return u_.u; }                         // unsigned kinds
  double AsFloat() const { return u_.f; }                               // kFloat32, kFloat64
  std::string_view AsString() const { return {u_.s.data, u_.s.size}; }  // kString, kBytes
  const Error& AsError() const { return *u_.err; }                      // kError
  std::chrono::nanoseconds AsDuration() const { return std::chrono::nanoseconds(u_.i); }
  const Time& AsTime() const { return *u_.time; }                  // kTime
  const Formattable& AsFormattable() const { return *u_.custom; }  // kCustom

  // Go's type name for %T ("int", "[]uint8", "time.Duration", "<nil>", ...).
  std::string TypeName() const;

 private:
  // Out of line, so that callers passing literals get no warning about the
  // null check.
  void SetCString(const char* v);
  void SetText(std::string_view v) {
    u_.s.data = v.data();
    u_.s.size = v.size();
  }

  Kind kind_;
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double f;
    struct {
      const char* data;
      std::size_t size;
    } s;
    const Error* err;
    const Time* time;
    const Formattable* custom;
  } u_;
};

// The flags, width and precision of the verb being formatted.
struct FormatFlags {
  bool plus = false;     // '+'
  bool minus = false;    // '-': pad on the right
  bool sharp = false;    // '#'
  bool space = false;    // ' '
  bool zero = false;     // '0': pad with leading zeros
  bool plus_v = false;   // %+v: field names in records ('plus' is then off)
  bool sharp_v = false;  // %#v: Go syntax ('sharp' is then off)
  bool has_width = false;
  bool has_precision = false;
  int width = 0;
  int precision = 0;
};

// The state handed to Formattable::Format: the output, the current flags and
// the means to print nested operands with the same machinery.
class Formatter {
 public:
  const FormatFlags& flags() const { return flags_; }

  // Appends text as is, without padding.
  void Write(std::string_view text) { out_.append(text); }
  void WriteByte(char c) { out_.push_back(c); }
  // Appends text padded to the width (counted in runes), on the left or,
  // with '-', on the right.
  void Pad(std::string_view text);
  // Prints a nested operand under verb with the current flags, as Go's fmt
  // prints the elements of a slice or the fields of a struct.
  void Print(const FormatArg& arg, char32_t verb);
  // Prints the basic value underneath the operand being formatted, for a Go
  // type defined over a basic one (type Name string): a mistake is reported
  // with the operand's own type, %!d(main.Name=x).
  void PrintUnderlying(const FormatArg& value, char32_t verb);
  // Writes Go's complaint for an unsupported verb, %!verb(type=value), for
  // the operand being formatted.
  void BadVerb(char32_t verb);

  // The output so far.
  std::string& buffer() { return out_; }

 private:
  friend struct FormatEngine;
  explicit Formatter(std::string& out) : out_(out) {}

  std::string& out_;
  FormatFlags flags_;
  const FormatArg* arg_ = nullptr;
  bool erroring_ = false;   // inside BadVerb: print values plainly
  bool wrap_errs_ = false;  // Errorf: %w is allowed
  bool reordered_ = false;
  bool good_arg_num_ = true;
  std::vector<std::size_t>* wrapped_ = nullptr;  // Errorf: operands of %w
};

// Formats as Go's fmt.Sprintf and appends to out.
void Appendf(std::string& out, std::string_view format, std::span<const FormatArg> args);

// Go's fmt.Sprintf.
std::string Sprintf(std::string_view format, std::span<const FormatArg> args);
// Go's fmt.Sprint: operands formatted with %v, a space added between two
// operands when neither is a string.
std::string Sprint(std::span<const FormatArg> args);
// Go's fmt.Sprintln: operands formatted with %v, always separated by spaces,
// and a trailing newline.
std::string Sprintln(std::span<const FormatArg> args);
// Go's fmt.Errorf: %w formats like %v, and the error returned wraps every
// error given to a %w so that Is and As find them.
Error Errorf(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
requires(std::is_constructible_v<FormatArg, const Args&>&&...) std::string
    Sprintf(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return Sprintf(format, std::span<const FormatArg>(list));
}

template <class... Args>
requires(std::is_constructible_v<FormatArg, const Args&>&&...) std::string Sprint(const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return Sprint(std::span<const FormatArg>(list));
}

template <class... Args>
requires(std::is_constructible_v<FormatArg, const Args&>&&...) std::string Sprintln(const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return Sprintln(std::span<const FormatArg>(list));
}

template <class... Args>
requires(std::is_constructible_v<FormatArg, const Args&>&&...) Error
    Errorf(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return Errorf(format, std::span<const FormatArg>(list));
}

}  // namespace platform::core
