// Kubernetes resource quantities: exact decimals with a format.
//
// A Quantity is a big integer times a power of ten ("250m" is 250 x 10^-3,
// "1Gi" is 1073741824 x 10^0) plus the format its text came in, which
// decides how it prints: DecimalSI ("k", "M", "m", "n"...), BinarySI ("Ki",
// "Mi"...), DecimalExponent ("1e3"). Parsing, printing and arithmetic follow
// the API machinery's rules, so that what veltrane prints matches kubectl:
//
//   auto q = ParseQuantity("1.5Gi");   // prints "1536Mi"
//   q->Add(*ParseQuantity("512Mi"));   // "2Gi", the receiver's format kept
//   q->Cmp(*ParseQuantity("2Gi"));     // 0
//
// A quantity parsed from text that is already canonical prints that text
// unchanged ("1e3" stays "1e3", "01" stays "01"); any arithmetic forgets it.
//
// Nearly every quantity a record carries has a mantissa that fits 64 bits
// and a short text, so both are held inside the object; only a mantissa
// past int64 or a parsed text longer than a few bytes takes a block of its
// own (the mantissa then in GMP).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::kube {

enum class QuantityFormat : uint8_t {
  kNone,             // prints in decimal-exponent form
  kDecimalExponent,  // 1e3, 2500e-6
  kBinarySI,         // 512Mi, 2Gi
  kDecimalSI,        // 250m, 1k, 5G
};

// "DecimalSI", "BinarySI", "DecimalExponent", or "" for none.
std::string_view QuantityFormatName(QuantityFormat format);

// An exact decimal: unscaled x 10^-scale (the inf.Dec convention).
struct Decimal {
  mpz_class unscaled;
  int32_t scale = 0;
};

// Sentinels, so callers can tell the three parse failures apart with Is().
const core::Error& ErrQuantityFormat();   // text does not look like a quantity
const core::Error& ErrQuantitySuffix();   // "unable to parse quantity's suffix"
const core::Error& ErrQuantityNumeric();  // "unable to parse numeric part of quantity"

class Quantity {
 public:
  // Zero with no format.
  Quantity() = default;
  Quantity(const Quantity& other);
  Quantity(Quantity&& other) noexcept;
  Quantity& operator=(const Quantity& other);
  Quantity& operator=(Quantity&& other) noexcept;
  ~Quantity() = default;

  // value x 10^scale in the given format (NewScaledQuantity, NewQuantity).
  static Quantity FromInt(int64_t value, QuantityFormat format);
  static Quantity FromScaled(int64_t value, int32_t scale, QuantityFormat format = QuantityFormat::kDecimalSI);
  static Quantity FromMilli(int64_t milli, QuantityFormat format);
  // An exact decimal as it is (no rounding to nano units).
  static Quantity FromDecimal(const Decimal& dec, QuantityFormat format);

  QuantityFormat format() const { return format_; }
  void set_format(QuantityFormat format) {
    format_ = format;
    ClearText();
  }

  // The canonical text (or the text parsed, when that was canonical).
  std::string String() const;

  bool IsZero() const { return Sign() == 0; }
  int Sign() const;
  // -1, 0 or 1 comparing the values, formats ignored.
  int Cmp(const Quantity& other) const;
  int CmpInt64(int64_t other) const;
  bool Equal(const Quantity& other) const { return Cmp(other) == 0; }

  // In-place arithmetic; the receiver keeps its format unless it was zero,
  // in which case it takes the other's.
  void Add(const Quantity& other);
  void Sub(const Quantity& other);
  void Neg();
  void Mul(int64_t factor);

  // The value in units of 10^scale, rounded away from zero, clamped to
  // the int64 range.
  int64_t ScaledValue(int32_t scale) const;
  int64_t Value() const { return ScaledValue(0); }
  int64_t MilliValue() const { return ScaledValue(-3); }
  double AsApproximateFloat64() const;
  // The exact value.
  Decimal AsDec() const;
  // The value rounded away from zero to a multiple of 10^scale, and whether
  // that lost nothing.
  bool RoundUp(int32_t scale);

 private:
  friend core::Result<Quantity> ParseQuantity(std::string_view text);
  void Align(const Quantity& other, mpz_class& a, mpz_class& b, int32_t& scale) const;

  // What does not fit inside: a mantissa past int64, a long text.
  struct Extra {
    mpz_class big;
    bool is_big = false;
    std::string text;
  };
  static constexpr size_t kInlineText = 10;
  static constexpr uint8_t kLongText = 0xff;

  bool is_big() const { return extra_ && extra_->is_big; }
  // The mantissa as a GMP integer, and set from one (held inline when it fits).
  mpz_class Mantissa() const;
  void SetMantissa(mpz_class v);
  void SetSmall(int64_t v);
  std::string_view Text() const;
  void SetText(std::string_view text);
  void ClearText();

  int64_t small_ = 0;  // value = mantissa x 10^scale_; the mantissa, unless extra_ holds a big one
  std::unique_ptr<Extra> extra_;
  int32_t scale_ = 0;
  QuantityFormat format_ = QuantityFormat::kNone;
  uint8_t text_size_ = 0;  // the parsed text, when it was canonical: its length, or kLongText
  char text_[kInlineText] = {};
};

core::Result<Quantity> ParseQuantity(std::string_view text);

}  // namespace platform::kube
