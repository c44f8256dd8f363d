#include "platform/decimal/decimal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/strconv.h"

namespace platform::decimal {

namespace {

constexpr int64_t kMinScale = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxScale = std::numeric_limits<int32_t>::max();

core::Error SyntaxError(std::string_view text) {
  return core::New("decimal: cannot parse \"" + std::string(text) + "\"");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Multiplies by 10^n (n >= 0) in place.
void ShiftUp(mpz_class& x, int64_t n) {
  if (n <= 0 || sgn(x) == 0) return;
  x *= Pow10(static_cast<uint64_t>(n));
}

}  // namespace

mpz_class Pow10(uint64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, n);
  return r;
}

mpz_class DivRound(const mpz_class& n, const mpz_class& d, Rounding mode) {
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
  if (sgn(r) == 0) return q;
  // The exact quotient lies between q and q + sign, where sign is the
  // quotient's sign (the remainder takes the sign of n).
  int sign = sgn(n) * sgn(d);
  bool away = false;
  switch (mode) {
    case Rounding::kDown: away = false; break;
    case Rounding::kUp: away = true; break;
    case Rounding::kFloor: away = sign < 0; break;
    case Rounding::kCeiling: away = sign > 0; break;
    case Rounding::kHalfUp:
    case Rounding::kHalfDown:
    case Rounding::kHalfEven: {
      mpz_class twice = abs(r) * 2;
      int c = cmp(twice, abs(d));
      if (c > 0)
        away = true;
      else if (c < 0)
        away = false;
      else if (mode == Rounding::kHalfUp)
        away = true;
      else if (mode == Rounding::kHalfDown)
        away = false;
      else
        away = mpz_odd_p(q.get_mpz_t()) != 0;
      break;
    }
  }
  if (away) q += sign;
  return q;
}

Decimal Decimal::FromInt(int64_t value, int32_t scale) {
  mpz_class u;
  mpz_set_si(u.get_mpz_t(), value);
  return Decimal(std::move(u), scale);
}

core::Result<Decimal> Decimal::Parse(std::string_view text, const ParseOptions& options) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  digits.reserve(text.size());
  int64_t fraction = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      digits.push_back(c);
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return core::Fail(SyntaxError(text));
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Saturate: anything past the bound is refused below anyway.
      if (exponent < (int64_t{1} << 40)) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start) return core::Fail(SyntaxError(text));
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return core::Fail(SyntaxError(text));
  int64_t scale = fraction - exponent;
  if (exponent != 0 && (scale > options.max_scale || scale < -int64_t{options.max_scale}))
    return core::Fail(core::New("decimal: exponent of \"" + std::string(text) + "\" out of range"));
  if (scale > kMaxScale || scale < kMinScale)
    return core::Fail(core::New("decimal: exponent of \"" + std::string(text) + "\" out of range"));
  mpz_class u;
  if (mpz_set_str(u.get_mpz_t(), digits.c_str(), 10) != 0) return core::Fail(SyntaxError(text));
  if (negative) u = -u;
  return Decimal(std::move(u), static_cast<int32_t>(scale));
}

int Decimal::Cmp(const Decimal& other) const {
  int sa = Sign(), sb = other.Sign();
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  if (scale_ == other.scale_) {
    int c = cmp(unscaled_, other.unscaled_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  mpz_class a = unscaled_, b = other.unscaled_;
  int64_t diff = int64_t{other.scale_} - scale_;
  if (diff > 0)
    ShiftUp(a, diff);
  else
    ShiftUp(b, -diff);
  int c = cmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void Decimal::AppendTo(std::string& out) const {
  std::string digits = mpz_class(abs(unscaled_)).get_str();
  if (Sign() < 0) out.push_back('-');
  if (scale_ <= 0) {
    out += digits;
    if (Sign() != 0) out.append(static_cast<size_t>(-int64_t{scale_}), '0');
    return;
  }
  size_t scale = static_cast<size_t>(scale_);
  if (digits.size() <= scale) {
    out += "0.";
    out.append(scale - digits.size(), '0');
    out += digits;
    return;
  }
  out.append(digits, 0, digits.size() - scale);
  out.push_back('.');
  out.append(digits, digits.size() - scale, std::string::npos);
}

std::string Decimal::String() const {
  std::string out;
  AppendTo(out);
  return out;
}

double Decimal::ToDouble() const {
  if (IsZero()) return 0;
  // Far outside the double range the conversion would still read every
  // digit; the magnitude is known from the digit count and the scale.
  int64_t magnitude = static_cast<int64_t>(mpz_sizeinbase(unscaled_.get_mpz_t(), 10)) - scale_;
  if (magnitude > 400) return Sign() < 0 ? -HUGE_VAL : HUGE_VAL;
  if (magnitude < -400) return Sign() < 0 ? -0.0 : 0.0;
  std::string text = unscaled_.get_str();
  text += 'e';
  text += std::to_string(-int64_t{scale_});
  return platform::core::NearestFloat(text);
}

Decimal& Decimal::Add(const Decimal& other) {
  if (scale_ == other.scale_) {
    unscaled_ += other.unscaled_;
  } else if (scale_ > other.scale_) {
    mpz_class b = other.unscaled_;
    ShiftUp(b, int64_t{scale_} - other.scale_);
    unscaled_ += b;
  } else {
    ShiftUp(unscaled_, int64_t{other.scale_} - scale_);
    unscaled_ += other.unscaled_;
    scale_ = other.scale_;
  }
  return *this;
}

Decimal& Decimal::Sub(const Decimal& other) {
  Decimal negated = other;
  negated.Neg();
  return Add(negated);
}

Decimal& Decimal::Mul(const Decimal& other) {
  unscaled_ *= other.unscaled_;
  int64_t scale = int64_t{scale_} + other.scale_;
  if (scale > kMaxScale) {
    unscaled_ = DivRound(unscaled_, Pow10(static_cast<uint64_t>(scale - kMaxScale)), Rounding::kHalfUp);
    scale = kMaxScale;
  } else if (scale < kMinScale) {
    ShiftUp(unscaled_, kMinScale - scale);
    scale = kMinScale;
  }
  scale_ = static_cast<int32_t>(scale);
  return *this;
}

Decimal& Decimal::Neg() {
  unscaled_ = -unscaled_;
  return *this;
}

Decimal& Decimal::Abs() {
  if (Sign() < 0) Neg();
  return *this;
}

Decimal Decimal::Round(int32_t scale, Rounding mode) const {
  if (scale >= scale_) {
    mpz_class u = unscaled_;
    ShiftUp(u, int64_t{scale} - scale_);
    return Decimal(std::move(u), scale);
  }
  uint64_t drop = static_cast<uint64_t>(int64_t{scale_} - scale);
  if (drop > mpz_sizeinbase(unscaled_.get_mpz_t(), 10) + 1) {
    // Every digit goes: only the rounding direction matters, and a divisor
    // one digit longer than the number gives the same answer.
    drop = mpz_sizeinbase(unscaled_.get_mpz_t(), 10) + 1;
  }
  return Decimal(DivRound(unscaled_, Pow10(static_cast<uint64_t>(drop)), mode), scale);
}

core::Result<Decimal> Decimal::Quo(const Decimal& a, const Decimal& b, int32_t scale, Rounding mode) {
  if (b.IsZero()) return core::Fail("decimal: division by zero");
  // a/b = (ua / ub) x 10^(sb - sa); at the target scale the unscaled result
  // is ua x 10^(scale + sb - sa) / ub.
  int64_t shift = int64_t{scale} + b.scale_ - a.scale_;
  mpz_class n = a.unscaled_, d = b.unscaled_;
  if (shift >= 0)
    ShiftUp(n, shift);
  else
    ShiftUp(d, -shift);
  return Decimal(DivRound(n, d, mode), scale);
}

}  // namespace platform::decimal
