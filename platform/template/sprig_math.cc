// Integer and float math of the library, with Go's wrap-around integers.
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/format.h"
#include "platform/core/strconv.h"
#include "platform/template/sprig_internal.h"
#include "platform/template/strconv.h"

namespace platform::tmpl::sprig {

namespace {

using Args = std::span<const Value>;

// Sums, differences and products are computed as unsigned, where overflow wraps by definition, and
// then converted back. The largest int64 plus 1 thus gives the smallest, as in Go, without
// undefined behaviour.
int64_t Wrap(uint64_t u) { return static_cast<int64_t>(u); }
int64_t AddI(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t SubI(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t MulI(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

core::Error DivideByZero() { return core::New("runtime error: integer divide by zero"); }

// A decimal as shopspring's NewFromFloat makes it: the shortest digits
// that read back as the float.
struct Decimal {
  __int128 mant = 0;
  // For example, 1.25 is held as mant 125 and exp -2.
  int exp = 0;  // value = mant * 10^exp
  // False when the float has no such form; Apply then computes with plain doubles.
  bool ok = true;
};

// Takes the digits and the exponent from the scientific form. 12.5 is written 1.25e+01, which
// gives digits 125 and exponent 1, so exp is 1 - 3 + 1 = -1 and the value is 125 * 10^-1.
Decimal FromFloat(double f) {
  Decimal d;
  if (!std::isfinite(f)) {
    d.ok = false;
    return d;
  }
  std::string s = core::FormatFloat(f, 'e', -1, 64);  // d.ddddde±XX
  size_t e = s.find('e');
  std::string digits;
  bool neg = false;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] == '-')
      neg = true;
    else if (s[i] >= '0' && s[i] <= '9')
      digits += s[i];
  }
  int exp10 = std::stoi(s.substr(e + 1));
  // Thirty digits are sure to fit in 128 bits, so the loop below cannot overflow.
  if (digits.size() > 30) {
    d.ok = false;
    return d;
  }
  for (char c : digits) d.mant = d.mant * 10 + (c - '0');
  if (neg) d.mant = -d.mant;
  d.exp = exp10 - static_cast<int>(digits.size()) + 1;
  return d;
}

// Kept well below the 128-bit maximum, so that two aligned mantissas can be added or subtracted
// without overflow.
constexpr __int128 kLimit = static_cast<__int128>(1) << 120;

// Brings both to the smaller exponent by scaling up the one with the larger: 1.5 and 0.25, held as
// 15e-1 and 25e-2, become 150e-2 and 25e-2. At most one of the loops runs.
bool Align(Decimal& a, Decimal& b) {
  while (a.exp > b.exp) {
    // Tested before multiplying, so the product stays within kLimit. Exponents far apart, as in
    // 1e60 and 1, fail here and may leave an operand partly scaled, so after a false result the
    // caller must not use the decimals.
    if (a.mant > kLimit / 10 || a.mant < -kLimit / 10) return false;
    a.mant *= 10;
    --a.exp;
  }
  while (b.exp > a.exp) {
    if (b.mant > kLimit / 10 || b.mant < -kLimit / 10) return false;
    b.mant *= 10;
    --b.exp;
  }
  return true;
}

// Writes the exact decimal as text and reads it back, so rounding to a double happens once, at the
// end.
double ToDouble(const Decimal& d) {
  __int128 m = d.mant;
  bool neg = m < 0;
  if (neg) m = -m;
  std::string digits;
  // The loop below yields no digits for zero, and the text would then have no number before its
  // exponent.
  if (m == 0) digits = "0";
  while (m > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  return core::NearestFloat((neg ? "-" : "") + digits + "e" + std::to_string(d.exp));
}

enum class Op { kAdd, kSub, kMul, kDiv };

// Works in decimal so that results look as they would on paper: 0.1 + 0.2 becomes 1e-1 + 2e-1 =
// 3e-1, thus 0.3, where plain doubles give 0.30000000000000004.
double Apply(double a, double b, Op op) {
  Decimal x = FromFloat(a), y = FromFloat(b);
  if (op == Op::kDiv) {
    if (b == 0) return std::nan("");
    // shopspring divides to 16 decimal places, rounding half away from zero.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.16f", a / b);
    return core::NearestFloat(buf);
  }
  if (x.ok && y.ok) {
    Decimal r;
    if (op == Op::kMul) {
      // Decides before multiplying whether the product stays within kLimit. Zero is handled first
      // because the last test divides by y's mantissa. 1.1 * 1.1 passes and becomes 121e-2, thus
      // 1.21.
      bool fits =
          (x.mant == 0 || y.mant == 0) || (x.mant < kLimit && x.mant > -kLimit && y.mant < kLimit && y.mant > -kLimit &&
                                           (x.mant < 0 ? -x.mant : x.mant) <= kLimit / (y.mant < 0 ? -y.mant : y.mant));
      if (fits) {
        r.mant = x.mant * y.mant;
        r.exp = x.exp + y.exp;
        return ToDouble(r);
      }
    } else if (Align(x, y)) {
      r.mant = op == Op::kAdd ? x.mant + y.mant : x.mant - y.mant;
      r.exp = x.exp;
      return ToDouble(r);
    }
  }
  // Reached when the decimal form did not fit. It uses the original a and b, since Align may have
  // changed x and y. Division has already returned above.
  switch (op) {
    case Op::kAdd: return a + b;
    case Op::kSub: return a - b;
    case Op::kMul: return a * b;
    case Op::kDiv: return a / b;
  }
  return 0;
}

// The library makes a decimal of each operand in turn and fails on the
// first that has none (an infinity or not a number, "inf" read from a text
// among them) or, dividing, on the first zero divisor.
core::Result<double> Operand(const Value& v) {
  double f = ToFloat64(v);
  if (!std::isfinite(f)) return core::Fail("Cannot create a Decimal from " + core::FormatFloat(f, 'g', -1, 64));
  return f;
}

// Folds from left to right, going back to a double after each step. An operand is checked just
// before its use, so the first bad one from the left decides the error.
core::Result<Value> DecimalOp(const Value& first, Args rest, Op op) {
  core::Result<double> acc = Operand(first);
  if (!acc) return core::Fail(acc.error());
  for (const Value& v : rest) {
    core::Result<double> x = Operand(v);
    if (!x) return core::Fail(x.error());
    if (op == Op::kDiv && *x == 0) return core::Fail("decimal division by 0");
    *acc = Apply(*acc, *x, op);
  }
  return Value(*acc);
}

std::string JoinInts(const Value& list) {
  std::string out;
  for (const Value& v : list.AsList()) {
    // An empty out marks the first element, because a printed integer is never empty.
    if (!out.empty()) out += ' ';
    out += std::to_string(v.AsInt());
  }
  return out;
}

}  // namespace

void AddMathFunctions(FuncMap& m, const SprigOptions& o) {
  Add(m, {"add1"}, {kAny}, [](Args a) -> core::Result<Value> { return Int64(AddI(ToInt64(a[0]), 1)); });
  Add(
      m, {"add"}, {kAny},
      [](Args a) -> core::Result<Value> {
        int64_t s = 0;
        // An argument that cannot be converted adds 0 instead of failing.
        for (const Value& v : a) s = AddI(s, ToInt64(v));
        return Int64(s);
      },
      true);
  Add(m, {"sub"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> { return Int64(SubI(ToInt64(a[0]), ToInt64(a[1]))); });
  Add(m, {"div"}, {kAny, kAny}, [](Args a) -> core::Result<Value> {
    int64_t x = ToInt64(a[0]), y = ToInt64(a[1]);
    if (y == 0) return core::Fail(DivideByZero());
    // Dividing the smallest int64 by -1 overflows, which is undefined in C++. Subtracting from 0
    // with wrap-around gives the same quotient for all other values and the smallest int64 again
    // for that one, as Go does.
    if (y == -1) return Int64(SubI(0, x));
    return Int64(x / y);
  });
  Add(m, {"mod"}, {kAny, kAny}, [](Args a) -> core::Result<Value> {
    int64_t x = ToInt64(a[0]), y = ToInt64(a[1]);
    if (y == 0) return core::Fail(DivideByZero());
    // The remainder by -1 is 0 for every x, and the % operator would be undefined for the smallest
    // int64.
    if (y == -1) return Int64(0);
    return Int64(x % y);
  });
  Add(
      m, {"mul"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> {
        int64_t p = ToInt64(a[0]);
        for (size_t i = 1; i < a.size(); ++i) p = MulI(p, ToInt64(a[i]));
        return Int64(p);
      },
      true);
  Add(
      m, {"max", "biggest"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> {
        int64_t r = ToInt64(a[0]);
        for (size_t i = 1; i < a.size(); ++i) r = std::max(r, ToInt64(a[i]));
        return Int64(r);
      },
      true);
  Add(
      m, {"min"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> {
        int64_t r = ToInt64(a[0]);
        for (size_t i = 1; i < a.size(); ++i) r = std::min(r, ToInt64(a[i]));
        return Int64(r);
      },
      true);
  Add(
      m, {"maxf"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> {
        double r = ToFloat64(a[0]);
        for (size_t i = 1; i < a.size(); ++i) {
          double b = ToFloat64(a[i]);
          // std::max with a NaN depends on the argument order, so NaN is handled apart; once seen,
          // it stays the result. minf does the same.
          r = (std::isnan(r) || std::isnan(b)) ? std::nan("") : std::max(r, b);
        }
        return Value(r);
      },
      true);
  Add(
      m, {"minf"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> {
        double r = ToFloat64(a[0]);
        for (size_t i = 1; i < a.size(); ++i) {
          double b = ToFloat64(a[i]);
          r = (std::isnan(r) || std::isnan(b)) ? std::nan("") : std::min(r, b);
        }
        return Value(r);
      },
      true);
  Add(m, {"floor"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(std::floor(ToFloat64(a[0]))); });
  Add(m, {"ceil"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(std::ceil(ToFloat64(a[0]))); });
  Add(
      m, {"round"}, {kAny, kInt, ArgType::kFloat64},
      [](Args a) -> core::Result<Value> {
        // The third argument is the fraction from which the value is rounded up. With 3.14159 and
        // 2 places, digit is 314.159 and its fraction 0.159 is below 0.5, so 314 / 100 gives 3.14.
        double round_on = a.size() > 2 ? a[2].AsFloat() : 0.5;
        double val = ToFloat64(a[0]);
        double pow = std::pow(10.0, static_cast<double>(a[1].AsInt()));
        double digit = pow * val;
        double ip;
        double frac = std::modf(digit, &ip);
        double r = frac >= round_on ? std::ceil(digit) : std::floor(digit);
        return Value(r / pow);
      },
      true);
  Add(m, {"int"}, {kAny}, [](Args a) -> core::Result<Value> { return Int(ToInt64(a[0])); });
  Add(m, {"int64"}, {kAny}, [](Args a) -> core::Result<Value> { return Int64(ToInt64(a[0])); });
  Add(m, {"float64"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(ToFloat64(a[0])); });
  Add(m, {"atoi"}, {kStr}, [](Args a) -> core::Result<Value> {
    std::string_view s = a[0].AsString();
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    bool ok = !digits.empty();
    // Just an optional sign and decimal digits are accepted; "12a", "1.5" and a lone "-" give 0
    // rather than an error, as does a number that ParseGoInt rejects.
    for (char c : digits) ok = ok && c >= '0' && c <= '9';
    int64_t v = 0;
    if (ok && !ParseGoInt(s, &v)) v = 0;
    return Int(ok ? v : 0);
  });
  // Reads the argument's text as octal, as with file modes: "755" gives 7 * 64 + 5 * 8 + 5 = 493.
  // A digit outside 0 to 7 or a value out of range gives 0.
  Add(m, {"toDecimal"}, {kAny}, [](Args a) -> core::Result<Value> {
    std::string s = value::GoText(a[0]);
    std::string_view digits = s;
    bool neg = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      neg = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return Int64(0);
    uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '7') return Int64(0);
      // Keeps v * 8 plus a digit of at most 7 within 64 bits.
      if (v > (std::numeric_limits<uint64_t>::max() >> 3)) return Int64(0);
      v = v * 8 + static_cast<uint64_t>(c - '0');
    }
    // The negative range reaches one further than the positive, so the smallest int64 is still
    // accepted.
    uint64_t lim = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (neg ? 1 : 0);
    if (v > lim) return Int64(0);
    return Int64(neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v));
  });
  Add(
      m, {"seq"}, {kInt},
      [](Args a) -> core::Result<Value> {
        core::Result<Value> r = Value(List{});
        switch (a.size()) {
          // The end is included, so UntilStep gets a stop one beyond it. 3 gives "1 2 3", while an
          // end below 1 counts down: -1 gives "1 0 -1".
          case 1: {
            int64_t end = a[0].AsInt(), inc = end < 1 ? -1 : 1;
            r = UntilStep(1, end + inc, inc);
            break;
          }
          case 2: {
            int64_t start = a[0].AsInt(), end = a[1].AsInt(), step = end < start ? -1 : 1;
            r = UntilStep(start, end + step, step);
            break;
          }
          case 3: {
            // The step is the middle argument: 0, 2, 5 gives "0 2 4". inc only moves the stop past
            // the end; the caller's step sets the stride.
            int64_t start = a[0].AsInt(), step = a[1].AsInt(), end = a[2].AsInt(), inc = 1;
            if (end < start) {
              inc = -1;
              if (step > 0) return Value("");
            }
            r = UntilStep(start, end + inc, step);
            break;
          }
          // No arguments, or more than three, give an empty text.
          default: return Value("");
        }
        if (!r) return r;
        return Value(JoinInts(*r));
      },
      true);
  Add(m, {"randInt"}, {kInt, kInt}, [o](Args a) -> core::Result<Value> {
    int64_t lo = a[0].AsInt(), hi = a[1].AsInt();
    if (hi <= lo) return core::Fail("invalid argument to Intn");
    // The upper bound is exclusive. The width is taken as unsigned because hi - lo may exceed
    // int64. For -5 and 5 it is 10, so a random number ending in 7 gives -5 + 7 = 2.
    uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    return Int(Wrap(static_cast<uint64_t>(lo) + o.random() % span));
  });
  Add(m, {"add1f"}, {kAny}, [](Args a) -> core::Result<Value> {
    // A named local, because the span passed below just points at it and must stay valid during
    // the call.
    Value one = Value(1);
    return DecimalOp(a[0], std::span<const Value>(&one, 1), Op::kAdd);
  });
  // Starts from 0.0 so that all the arguments, the first included, are checked and added alike.
  Add(
      m, {"addf"}, {kAny}, [](Args a) -> core::Result<Value> { return DecimalOp(Value(0.0), a, Op::kAdd); }, true);
  Add(
      m, {"subf"}, {kAny, kAny}, [](Args a) -> core::Result<Value> { return DecimalOp(a[0], a.subspan(1), Op::kSub); },
      true);
  Add(
      m, {"mulf"}, {kAny, kAny}, [](Args a) -> core::Result<Value> { return DecimalOp(a[0], a.subspan(1), Op::kMul); },
      true);
  // Divides from left to right: 10, 4, 2 gives 2.5 and then 1.25.
  Add(
      m, {"divf"}, {kAny, kAny}, [](Args a) -> core::Result<Value> { return DecimalOp(a[0], a.subspan(1), Op::kDiv); },
      true);
}

}  // namespace platform::tmpl::sprig
