/*
 * Builds the function table with which templates compute on Kubernetes quantities, floats and
 * text. The quantity functions convert their arguments with ToQuantity, work on the Quantity or
 * its exact decimal form, and, toJavaBytes aside, wrap the result with QuantityValue so that a
 * later function in the pipeline can read it back. A failed conversion ends the call with an
 * error. The float functions go through ToFloat instead, which cannot fail and counts an
 * unreadable operand as 0.
 */
#include "veltrane-sdk/pkg/model/template_funcs.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"
#include "platform/json/writer.h"
#include "platform/value/format.h"

namespace veltrane_sdk::model {
namespace {

using platform::core::Fail;
using platform::core::Result;
using platform::kube::Decimal;
using platform::kube::Quantity;
using platform::kube::QuantityFormat;
using platform::tmpl::ArgType;
using platform::tmpl::Function;
using platform::value::Kind;
using platform::value::NumType;
using platform::value::Value;

using Args = std::span<const Value>;

// The integer kinds the functions accept, read as a signed 64-bit number
// (a uint64 beyond the signed range wraps, as a Go conversion does).
std::optional<int64_t> AcceptedInteger(const Value& v) {
  if (v.IsInt()) {
    switch (v.num_type()) {
      case NumType::kInt:
      case NumType::kInt32:
      case NumType::kInt64: return v.AsInt();
      // Int8 and int16 are turned away although uint8 and uint16 pass below: ToFloat then yields 0
      // for them and ToQuantity fails with the coerce error.
      default: return std::nullopt;
    }
  }
  if (v.IsUint()) {
    switch (v.num_type()) {
      case NumType::kUint:
      case NumType::kUint8:
      case NumType::kUint16:
      case NumType::kUint32:
      case NumType::kUint64: return static_cast<int64_t>(v.AsUint());
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Has no error path, so a bool, nil or text such as "x" counts as 0: mulf 1.5 "x" gives 0, and as
// a divisor such an operand acts like a zero.
double ToFloat(const Value& v) {
  if (v.IsFloat()) return v.AsFloat();
  if (auto i = AcceptedInteger(v)) return static_cast<double>(*i);
  if (v.IsString()) {
    std::string_view text = v.AsString();
    auto d = platform::core::ParseFloat(text);
    if (d) return *d;
    // A well-formed number beyond the float range is an infinity of its
    // sign, as Go's reading gives it; anything else is no number at all.
    if (platform::core::Is(d.error(), platform::core::kErrRange)) {
      return text.starts_with('-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return 0;
  }
  return 0;
}

platform::core::Error CoerceError(const Value& v) {
  // SprintValues takes a list, hence the array of one. For the bool true the message reads: unable
  // to coerce "true" (bool) to a quantity.
  Value one[] = {v};
  return platform::core::New("unable to coerce " + platform::core::Quote(platform::value::SprintValues(one)) + " (" +
                             platform::value::GoTypeName(v) + ") to a quantity");
}

// Goes through the shortest decimal text that reads back as the same float, so 0.1 becomes exactly
// one tenth and not its long binary expansion. For 1.5 the text "1.5" gives digits "15" and scale
// 1, which prints as 1500m. Infinities and NaN have no decimal form and fail.
Result<Quantity> FromFloat(const Value& v) {
  double d = v.AsFloat();
  if (!std::isfinite(d)) return Fail(CoerceError(v));
  char buf[512];
  // A float32 is printed at its own precision; printed as a double, 0.1f would bring in digits
  // such as 0.10000000149.
  auto res = v.num_type() == NumType::kFloat32
                 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), std::chars_format::fixed)
                 : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (res.ec != std::errc()) return Fail(CoerceError(v));
  std::string_view text(buf, res.ptr - buf);
  Decimal dec;
  size_t dot = text.find('.');
  // Without a dot, find gives npos and substr takes the whole text, leaving the scale at 0.
  std::string digits(text.substr(0, dot));
  if (dot != std::string_view::npos) {
    digits += text.substr(dot + 1);
    dec.scale = static_cast<int32_t>(text.size() - dot - 1);
  }
  dec.unscaled = mpz_class(digits, 10);
  return Quantity::FromDecimal(dec, QuantityFormat::kDecimalSI);
}

mpz_class Pow10(uint32_t n) {
  mpz_class out;
  mpz_ui_pow_ui(out.get_mpz_t(), 10, n);
  return out;
}

// Rounds num/den to a whole number, halves away from zero (den > 0).
mpz_class RoundHalfAway(const mpz_class& num, const mpz_class& den) {
  // Divides the magnitude, so the remainder is never negative, and puts the sign back last: -7/2
  // gives q = 3, r = 1, and since 2 * 1 >= 2 the result is -4.
  mpz_class a = abs(num), q, r;
  mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), den.get_mpz_t());
  if (2 * r >= den) q += 1;
  return sgn(num) < 0 ? mpz_class(-q) : q;
}

// A negative scale stands for trailing zeros; they are multiplied into the number, so 5 at scale
// -3 becomes 5000 at scale 0. Other scales pass unchanged.
Decimal Normalize(Decimal d) {
  if (d.scale < 0) {
    d.unscaled *= Pow10(static_cast<uint32_t>(-d.scale));
    d.scale = 0;
  }
  return d;
}

// Gives the exact quotient when it has a finite decimal expansion, otherwise the nearest whole
// number: 10/4 is 2500m, while 1Gi/3 is 357913941. The result keeps the dividend's format. The
// zero check must come first, since the factor loops below would never end on a zero denominator.
Result<Quantity> Divide(const Quantity& dividend, const Quantity& divisor) {
  if (divisor.IsZero()) return Fail("division by zero quantity");
  Decimal a = dividend.AsDec(), b = divisor.AsDec();
  // a/b = (ua/ub) x 10^(sb - sa)
  mpz_class num = a.unscaled, den = b.unscaled;
  if (sgn(den) < 0) {
    num = -num;
    den = -den;
  }
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  if (g != 0) {
    num /= g;
    den /= g;
  }
  // A reduced fraction has a finite decimal expansion only if its denominator has no prime factors
  // but 2 and 5. The larger of the two counts is the number of decimals needed: 10/4 reduces to
  // 5/2, so k = 1 and 5 * 10 / 2 = 25 at scale 1, that is 2.5.
  mpz_class rest = den;
  uint32_t twos = 0, fives = 0;
  while (rest % 2 == 0) rest /= 2, ++twos;
  while (rest % 5 == 0) rest /= 5, ++fives;
  Decimal q;
  if (rest == 1) {
    uint32_t k = std::max(twos, fives);
    q.unscaled = num * Pow10(k) / den;
    q.scale = static_cast<int32_t>(k) + a.scale - b.scale;
    q = Normalize(q);
  } else {
    // No finite expansion: the nearest whole number.
    mpz_class n = a.unscaled, d = b.unscaled;
    // The sign moves to the numerator because RoundHalfAway needs a positive denominator.
    if (sgn(d) < 0) n = -n, d = -d;
    if (b.scale > 0)
      n *= Pow10(b.scale);
    else if (b.scale < 0)
      d *= Pow10(-b.scale);
    if (a.scale > 0)
      d *= Pow10(a.scale);
    else if (a.scale < 0)
      n *= Pow10(-a.scale);
    q.unscaled = RoundHalfAway(n, d);
    q.scale = 0;
  }
  return Quantity::FromDecimal(q, dividend.format());
}

// Takes the step first and the value second. The value is converted first, so its error wins when
// both are bad. A zero or negative step returns the value unchanged.
Result<Value> Round(Args args, bool up) {
  auto value = ToQuantity(args[1]);
  if (!value) return Fail(value.error());
  auto step = ToQuantity(args[0]);
  if (!step) return Fail(step.error());
  if (step->Sign() <= 0) return QuantityValue(*value);
  // Exact decimals at a common scale, so the result is a whole multiple of
  // the step at the step's own scale: rounding 250m up to a step of 100m
  // gives 300m, never a value below the input.
  platform::kube::Decimal v = value->AsDec(), s = step->AsDec();
  // With the larger scale as target, neither difference below is negative, as the unsigned
  // exponents require.
  int32_t scale = std::max(v.scale, s.scale);
  mpz_class vv = v.unscaled, ss = s.unscaled, pow;
  mpz_ui_pow_ui(pow.get_mpz_t(), 10, static_cast<unsigned long>(scale - v.scale));
  vv *= pow;
  mpz_ui_pow_ui(pow.get_mpz_t(), 10, static_cast<unsigned long>(scale - s.scale));
  ss *= pow;
  mpz_class n;
  // Rounds towards positive or negative infinity, not by magnitude: -250m with a step of 100m
  // gives -200m up and -300m down.
  if (up) {
    mpz_cdiv_q(n.get_mpz_t(), vv.get_mpz_t(), ss.get_mpz_t());
  } else {
    mpz_fdiv_q(n.get_mpz_t(), vv.get_mpz_t(), ss.get_mpz_t());
  }
  // Multiplies the step's original number, not the rescaled one, because the result carries the
  // step's own scale. It takes the step's format too.
  platform::kube::Decimal result{n * s.unscaled, s.scale};
  return QuantityValue(Quantity::FromDecimal(result, step->format()));
}

// Removes one occurrence at most: "a.yaml.yaml" without ".yaml" is "a.yaml".
std::string TrimSuffix(std::string_view suffix, std::string_view s) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return std::string(s);
}
std::string TrimPrefix(std::string_view prefix, std::string_view s) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return std::string(s);
}

}  // namespace

// The pointer only selects the overload and is never read. The description is built on the first
// call and shared afterwards.
const platform::value::RecordType& DescribeRecord(const TemplateQuantity*) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<TemplateQuantity>("resource.Quantity")
          .Method("String", &TemplateQuantity::String)
          .Marshal([](const TemplateQuantity& q) -> Result<Value> { return Value(q.String()); })
          .Build();
  return type;
}

Value QuantityValue(Quantity q) { return platform::value::Own(TemplateQuantity{std::move(q)}); }

// Unparsable text returns the parser's own error, not the coerce message.
Result<Quantity> ToQuantity(const Value& v) {
  if (v.IsString()) {
    auto q = platform::kube::ParseQuantity(v.AsString());
    if (!q) return Fail(q.error());
    return *q;
  }
  if (const auto* q = platform::value::RecordAs<TemplateQuantity>(v)) return q->quantity;
  if (auto i = AcceptedInteger(v)) {
    // Nonzero multiples of 1024 are taken as binary sizes, so 2048 prints as 2Ki but 1000 as 1e3.
    // Zero is also divisible by 1024 and has to be excluded by name.
    bool binary = *i != 0 && *i % 1024 == 0;
    return Quantity::FromInt(*i, binary ? QuantityFormat::kBinarySI : QuantityFormat::kNone);
  }
  if (v.IsFloat()) return FromFloat(v);
  return Fail(CoerceError(v));
}

platform::tmpl::FuncMap FuncMap() {
  platform::tmpl::FuncMap m;
  // The function pointer is captured by value because the inner lambda outlives this call; pick
  // and sum capture their flags likewise.
  auto text2 = [](std::string (*fn)(std::string_view, std::string_view)) {
    return Function({ArgType::kString, ArgType::kString},
                    [fn](Args a) -> Result<Value> { return Value(fn(a[0].AsString(), a[1].AsString())); });
  };
  m["trimSuffix"] = text2(TrimSuffix);
  m["trimPrefix"] = text2(TrimPrefix);
  m["mulf"] = Function(
      {ArgType::kAny, ArgType::kAny},
      [](Args a) -> Result<Value> {
        double out = ToFloat(a[0]);
        for (size_t i = 1; i < a.size(); ++i) out *= ToFloat(a[i]);
        return Value(out);
      },
      true);
  m["divf"] = Function(
      {ArgType::kAny, ArgType::kAny},
      [](Args a) -> Result<Value> {
        double out = ToFloat(a[0]);
        // Divides from left to right: 9 3 2 gives 1.5. A zero divisor follows floating-point
        // rules, so 1 over 0 is +Inf, not an error.
        for (size_t i = 1; i < a.size(); ++i) out /= ToFloat(a[i]);
        return Value(out);
      },
      true);
  m["quantity"] = Function({ArgType::kAny}, [](Args a) -> Result<Value> {
    auto q = ToQuantity(a[0]);
    if (!q) return Fail(q.error());
    return QuantityValue(std::move(*q));
  });
  m["toJavaBytes"] = Function({ArgType::kAny}, [](Args a) -> Result<Value> {
    auto q = ToQuantity(a[0]);
    if (!q) return Fail(q.error());
    // Binary quantities keep their suffix in Java's style: 1.5Gi prints as 1536Mi and becomes
    // 1536m. Other formats become a plain count, so 1G gives 1000000000.
    if (q->format() == QuantityFormat::kBinarySI) {
      std::string out;
      for (char c : q->String()) {
        if (c == 'i') continue;
        out += platform::core::ToLowerAscii(c);
      }
      return Value(out);
    }
    return Value(std::to_string(q->Value()));
  });
  auto pick = [](bool want_max) {
    return Function(
        {ArgType::kAny, ArgType::kAny},
        [want_max](Args a) -> Result<Value> {
          std::optional<Quantity> best;
          for (const Value& v : a) {
            auto q = ToQuantity(v);
            if (!q) return Fail(q.error());
            int c = best ? q->Cmp(*best) : 0;
            // The strict comparison keeps the earlier of two equal arguments. The first argument
            // always fills best, so the dereference after the loop needs at least one.
            if (!best || (want_max ? c > 0 : c < 0)) best = std::move(*q);
          }
          return QuantityValue(std::move(*best));
        },
        true);
  };
  m["minq"] = pick(false);
  m["maxq"] = pick(true);
  auto sum = [](bool subtract) {
    return Function(
        {ArgType::kAny, ArgType::kAny},
        [subtract](Args a) -> Result<Value> {
          auto acc = ToQuantity(a[0]);
          if (!acc) return Fail(acc.error());
          for (size_t i = 1; i < a.size(); ++i) {
            auto q = ToQuantity(a[i]);
            if (!q) return Fail(q.error());
            subtract ? acc->Sub(*q) : acc->Add(*q);
          }
          return QuantityValue(std::move(*acc));
        },
        true);
  };
  m["addq"] = sum(false);
  m["subq"] = sum(true);
  m["mulq"] = Function(
      {ArgType::kAny, ArgType::kAny},
      [](Args a) -> Result<Value> {
        Decimal product;
        for (size_t i = 0; i < a.size(); ++i) {
          auto q = ToQuantity(a[i]);
          if (!q) return Fail(q.error());
          Decimal d = q->AsDec();
          if (i == 0) {
            product = d;
          } else {
            product.unscaled *= d.unscaled;
            // Multiplying decimals adds their scales: 0.1 times 3 is 1 * 3 at scale 1 + 0.
            product.scale += d.scale;
          }
        }
        product = Normalize(product);
        Quantity q = Quantity::FromDecimal(product, QuantityFormat::kDecimalSI);
        // The operands' formats are ignored; size alone decides. 512Mi times 2 reaches 1024 and
        // prints as 1Gi, while 100m times 3 stays decimal as 300m.
        bool binary = q.CmpInt64(1024) >= 0 || q.CmpInt64(-1024) <= 0;
        if (binary) q.set_format(QuantityFormat::kBinarySI);
        return QuantityValue(std::move(q));
      },
      true);
  // The dividend comes first, so a value piped into divq is the divisor.
  m["divq"] = Function({ArgType::kAny, ArgType::kAny}, [](Args a) -> Result<Value> {
    auto dividend = ToQuantity(a[0]);
    if (!dividend) return Fail(dividend.error());
    auto divisor = ToQuantity(a[1]);
    if (!divisor) return Fail(divisor.error());
    auto q = Divide(*dividend, *divisor);
    if (!q) return Fail(q.error());
    return QuantityValue(std::move(*q));
  });
  m["roundUp"] = Function({ArgType::kAny, ArgType::kAny}, [](Args a) { return Round(a, true); });
  m["roundDown"] = Function({ArgType::kAny, ArgType::kAny}, [](Args a) { return Round(a, false); });
  m["toJson"] = Function({ArgType::kAny}, [](Args a) -> Result<Value> {
    auto text = platform::json::Write(a[0]);
    // A value that cannot be written yields empty text instead of failing the template.
    return Value(text ? std::move(*text) : std::string());
  });
  return m;
}

}  // namespace veltrane_sdk::model
