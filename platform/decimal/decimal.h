// Exact decimals of any size: an unscaled big integer and a 32-bit scale,
// the value being unscaled x 10^-scale (unscaled 150 with scale 2 is 1.50,
// scale -2 stands for two trailing zeros). The scale is part of the value's
// text, not of its magnitude: 1.5 and 1.50 compare equal but print as read.
//
// Sums and differences are exact and take the larger scale of their
// operands; products are exact and add the scales. Division and rounding
// need a target scale and a rounding mode:
//
//   auto price = Decimal::Parse("12.345");          // 12.345, scale 3
//   Decimal total = *price;
//   total.Add(Decimal::FromInt(1));                 // 13.345
//   total.Round(2, Rounding::kHalfUp).String();     // "13.35"
//   Decimal::Quo(Decimal::FromInt(1), Decimal::FromInt(3), 2,
//                Rounding::kHalfUp)->String();      // "0.33"
//
// Parse reads plain ("-0.05") and exponent ("1.5e3") forms exactly, or
// refuses them: nothing is ever rounded while reading.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::decimal {

// How a result that falls between two values of the target scale is
// resolved.
enum class Rounding {
  kDown,      // towards zero (truncation)
  kUp,        // away from zero
  kHalfUp,    // to the nearest; an exact half away from zero
  kHalfDown,  // to the nearest; an exact half towards zero
  kHalfEven,  // to the nearest; an exact half to the even neighbour
  kFloor,     // towards negative infinity
  kCeiling,   // towards positive infinity
};

struct ParseOptions {
  // Exponent forms may ask for a scale of any size ("1e999999999" is a
  // digit followed by a billion zeros); a text whose scale would lie outside
  // +/- this bound is refused, so that a short input cannot make a huge
  // text or number later.
  int32_t max_scale = 1 << 16;
};

class Decimal {
 public:
  // Zero with scale 0.
  Decimal() = default;
  Decimal(mpz_class unscaled, int32_t scale) : unscaled_(std::move(unscaled)), scale_(scale) {}
  // value x 10^-scale.
  static Decimal FromInt(int64_t value, int32_t scale = 0);

  // An optional sign, digits with at most one decimal point, and an
  // optional exponent ("e" or "E", optional sign, digits). The scale is the
  // count of fraction digits less the exponent: "1.50" has scale 2, "1e3"
  // scale -3, "1.5e-3" scale 4. Anything else, including surrounding
  // blanks, fails with an error naming the text.
  static core::Result<Decimal> Parse(std::string_view text, const ParseOptions& options = {});

  const mpz_class& unscaled() const { return unscaled_; }
  int32_t scale() const { return scale_; }

  bool IsZero() const { return sgn(unscaled_) == 0; }
  int Sign() const { return sgn(unscaled_); }
  // -1, 0 or +1 by value: 1.5 and 1.50 are equal.
  int Cmp(const Decimal& other) const;
  // Same unscaled integer and scale (1.5 and 1.50 are not identical).
  bool Identical(const Decimal& other) const { return scale_ == other.scale_ && unscaled_ == other.unscaled_; }

  // The digits with a point placed by a positive scale ("0.05", "-1.50"),
  // or followed by as many zeros as a negative scale asks ("1500"; a zero
  // gets none, so zero with scale -2 is "0").
  std::string String() const;
  void AppendTo(std::string& out) const;

  // The double nearest to the value (correctly rounded; overflow gives an
  // infinity, underflow zero).
  double ToDouble() const;

  // In-place exact arithmetic, returning the receiver. When a product's
  // scale would leave the 32-bit range it is rounded half up to the nearest
  // representable scale instead.
  Decimal& Add(const Decimal& other);
  Decimal& Sub(const Decimal& other);
  Decimal& Mul(const Decimal& other);
  Decimal& Neg();
  Decimal& Abs();

  // The value at the given scale: exact when the scale grows (zeros
  // appended), rounded by mode when it shrinks.
  Decimal Round(int32_t scale, Rounding mode) const;

  // a / b at the given scale, rounded by mode; fails on a zero divisor.
  static core::Result<Decimal> Quo(const Decimal& a, const Decimal& b, int32_t scale, Rounding mode);

 private:
  mpz_class unscaled_;
  int32_t scale_ = 0;
};

// n / d rounded to an integer by mode; d must not be zero.
mpz_class DivRound(const mpz_class& n, const mpz_class& d, Rounding mode);

// 10^n for n >= 0.
mpz_class Pow10(uint64_t n);

}  // namespace platform::decimal
