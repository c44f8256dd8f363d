/*
 * Parses, holds, computes with and prints resource amounts as an integer mantissa times a power of
 * ten. The mantissa sits in a 64-bit field while it fits and in a heap block otherwise; that block
 * also holds text too long for the inline buffer. Binary suffixes are multiplied into the mantissa
 * while parsing, so the format affects printing and not the scale. Arithmetic tries 128-bit
 * integers first and falls back to big ones. Text kept from parsing must be cleared before the
 * value changes, because String returns it in preference to formatting.
 */
#include "platform/kube/quantity.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "platform/core/strconv.h"

namespace platform::kube {
namespace {

constexpr int32_t kNanoScale = -9;
// Parsed values are rounded to nano units; beyond this many extra digits
// the widening is skipped so a huge exponent cannot ask for a huge integer.
constexpr int32_t kMaxWidening = 400;
// Exponents beyond this are refused: no resource comes near 10^10000, and
// exact arithmetic on such a number (an Add, a comparison) would take
// minutes and gigabytes.
constexpr int64_t kMaxExponent = 10000;

mpz_class Pow10(uint32_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, n);
  return r;
}

// The multiplier is base raised to exponent: Ki is 2^10 and m is 10^-3.
struct SuffixInfo {
  int32_t base = 0;
  int32_t exponent = 0;
  QuantityFormat format = QuantityFormat::kDecimalExponent;
};

std::optional<SuffixInfo> InterpretSuffix(std::string_view s) {
  struct Entry {
    std::string_view text;
    int32_t base;
    int32_t exponent;
    QuantityFormat format;
  };
  // Order matters: the ten decimal entries come first, because the two-letter lookup below skips
  // exactly ten to reach the binary ones.
  static constexpr Entry kTable[] = {
      {"n", 10, -9, QuantityFormat::kDecimalSI}, {"u", 10, -6, QuantityFormat::kDecimalSI},
      {"m", 10, -3, QuantityFormat::kDecimalSI}, {"", 10, 0, QuantityFormat::kDecimalSI},
      {"k", 10, 3, QuantityFormat::kDecimalSI},  {"M", 10, 6, QuantityFormat::kDecimalSI},
      {"G", 10, 9, QuantityFormat::kDecimalSI},  {"T", 10, 12, QuantityFormat::kDecimalSI},
      {"P", 10, 15, QuantityFormat::kDecimalSI}, {"E", 10, 18, QuantityFormat::kDecimalSI},
      {"Ki", 2, 10, QuantityFormat::kBinarySI},  {"Mi", 2, 20, QuantityFormat::kBinarySI},
      {"Gi", 2, 30, QuantityFormat::kBinarySI},  {"Ti", 2, 40, QuantityFormat::kBinarySI},
      {"Pi", 2, 50, QuantityFormat::kBinarySI},  {"Ei", 2, 60, QuantityFormat::kBinarySI},
  };
  // The common suffixes without walking the table.
  if (s.empty()) return SuffixInfo{10, 0, QuantityFormat::kDecimalSI};
  if (s.size() == 2 && s[1] == 'i' && s[0] != 'e') {
    for (const Entry& e : std::span(kTable).subspan(10)) {
      if (e.text[0] == s[0]) return SuffixInfo{e.base, e.exponent, e.format};
    }
    return std::nullopt;
  }
  for (const Entry& e : kTable) {
    if (e.text == s) return SuffixInfo{e.base, e.exponent, e.format};
  }
  // This comes after the table, so a lone "E" means 10^18 while "E3" is an exponent of 3. A lone
  // "e" matches neither and is refused.
  if (s.size() > 1 && (s[0] == 'e' || s[0] == 'E')) {
    // A decimal exponent that must fit 32 bits; wrapping it silently would
    // change the value.
    std::string_view digits = s.substr(1);
    size_t i = 0;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
      negative = digits[0] == '-';
      i = 1;
    }
    if (i == digits.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < digits.size(); ++i) {
      if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
      v = v * 10 + (digits[i] - '0');
      // Checking after each digit keeps v small enough that the next multiplication cannot
      // overflow. The bound lets 2^31 through because -2^31 is a valid 32-bit value; the range
      // check after the sign is applied refuses +2^31.
      if (v > int64_t{1} << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
      return std::nullopt;
    }
    return SuffixInfo{10, static_cast<int32_t>(v), QuantityFormat::kDecimalExponent};
  }
  return std::nullopt;
}

std::string_view DecimalSuffix(int32_t exponent) {
  switch (exponent) {
    case -9: return "n";
    case -6: return "u";
    case -3: return "m";
    case 0: return "";
    case 3: return "k";
    case 6: return "M";
    case 9: return "G";
    case 12: return "T";
    case 15: return "P";
    case 18: return "E";
  }
  return "?";
}

// Divides v by 10^n rounding away from zero; returns whether it was exact.
bool DivRoundAway(mpz_class& v, uint64_t n) {
  // Zero stays zero and counts as exact; without this the shortcut below would report a remainder
  // for it.
  if (sgn(v) == 0) return true;
  // A divisor with more digits than v leaves a quotient of 0 and a
  // remainder, so the answer is one unit; 10^n itself need not be built.
  if (n > mpz_sizeinbase(v.get_mpz_t(), 10)) {
    v = sgn(v);
    return false;
  }
  mpz_class d = Pow10(static_cast<uint32_t>(n)), q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), v.get_mpz_t(), d.get_mpz_t());
  bool exact = sgn(r) == 0;
  // The division truncates toward zero, so one more unit in the direction of the sign rounds away
  // from it: 1500 by 10^3 gives 2, and -1500 gives -2.
  if (!exact) q += sgn(v) > 0 ? 1 : -1;
  v = std::move(q);
  return exact;
}

// Moves factors of 10 from the integer into the exponent.
void RemoveTens(mpz_class& v, int32_t& exponent) {
  // Zero divides by ten without end, so the loop below would not stop. For other values, 1500 with
  // exponent -3 becomes 15 with exponent -1.
  if (sgn(v) == 0) return;
  mpz_class q, r;
  while (true) {
    mpz_tdiv_qr_ui(q.get_mpz_t(), r.get_mpz_t(), v.get_mpz_t(), 10);
    if (sgn(r) != 0) break;
    v.swap(q);
    ++exponent;
  }
}

double GoPow10(int n) {
  static constexpr double kTab[] = {1e00, 1e01, 1e02, 1e03, 1e04, 1e05, 1e06, 1e07, 1e08, 1e09, 1e10,
                                    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                    1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
  static constexpr double kPos32[] = {1e00, 1e32, 1e64, 1e96, 1e128, 1e160, 1e192, 1e224, 1e256, 1e288};
  static constexpr double kNeg32[] = {1e-0,   1e-32,  1e-64,  1e-96,  1e-128, 1e-160,
                                      1e-192, 1e-224, 1e-256, 1e-288, 1e-320};
  // The power is split into a multiple of 32 and a rest: 10^45 is 1e32 * 1e13, and 10^-5 is 1e-0 /
  // 1e05. Exponents outside the tables give infinity or zero.
  if (n >= 0 && n <= 308) return kPos32[n / 32] * kTab[n % 32];
  if (n < 0 && n >= -323) return kNeg32[-n / 32] / kTab[-n % 32];
  if (n > 0) return std::numeric_limits<double>::infinity();
  return 0;
}

double ToDouble(const mpz_class& v) {
  // Up to 53 bits a double holds the integer exactly. Beyond that get_d would truncate, so the
  // digits go through a rounding conversion.
  if (mpz_sizeinbase(v.get_mpz_t(), 2) <= 53) return v.get_d();
  // Rounded to nearest even, as Go's big.Float does.
  return core::NearestFloat(v.get_str());
}

// Saturates at the 64-bit limits instead of dropping high bits.
int64_t Clamp(const mpz_class& v) {
  if (mpz_fits_slong_p(v.get_mpz_t())) return v.get_si();
  return sgn(v) > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

std::string_view QuantityFormatName(QuantityFormat format) {
  switch (format) {
    case QuantityFormat::kDecimalExponent: return "DecimalExponent";
    case QuantityFormat::kBinarySI: return "BinarySI";
    case QuantityFormat::kDecimalSI: return "DecimalSI";
    case QuantityFormat::kNone: break;
  }
  return "";
}

const core::Error& ErrQuantityFormat() {
  static const core::Error err =
      core::New("quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'");
  return err;
}
const core::Error& ErrQuantitySuffix() {
  static const core::Error err = core::New("unable to parse quantity's suffix");
  return err;
}
const core::Error& ErrQuantityNumeric() {
  static const core::Error err = core::New("unable to parse numeric part of quantity");
  return err;
}

// ---- How the value is held ----

Quantity::Quantity(const Quantity& other)
    : small_(other.small_),
      extra_(other.extra_ ? std::make_unique<Extra>(*other.extra_) : nullptr),
      scale_(other.scale_),
      format_(other.format_),
      text_size_(other.text_size_) {
  std::memcpy(text_, other.text_, kInlineText);
}

Quantity::Quantity(Quantity&& other) noexcept
    : small_(other.small_),
      extra_(std::move(other.extra_)),
      scale_(other.scale_),
      format_(other.format_),
      text_size_(other.text_size_) {
  std::memcpy(text_, other.text_, kInlineText);
  // What moved away leaves a quantity that still reads.
  if (text_size_ == kLongText) other.text_size_ = 0;
}

Quantity& Quantity::operator=(Quantity&& other) noexcept {
  if (this != &other) {
    small_ = other.small_;
    extra_ = std::move(other.extra_);
    scale_ = other.scale_;
    format_ = other.format_;
    text_size_ = other.text_size_;
    std::memcpy(text_, other.text_, kInlineText);
    if (text_size_ == kLongText) other.text_size_ = 0;
  }
  return *this;
}

Quantity& Quantity::operator=(const Quantity& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves the target as it was. The move that
    // follows cannot throw.
    Quantity copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The power of ten is positive, so the mantissa alone decides the sign.
int Quantity::Sign() const {
  if (is_big()) return sgn(extra_->big);
  return (small_ > 0) - (small_ < 0);
}

mpz_class Quantity::Mantissa() const {
  if (is_big()) return extra_->big;
  return mpz_class(static_cast<long>(small_));
}

// Keeps the rule that the heap integer is used just for values that do not fit 64 bits. While it
// is in use small_ is stale, so readers must test is_big() first. The scale is left for the caller
// to set.
void Quantity::SetMantissa(mpz_class v) {
  if (mpz_fits_slong_p(v.get_mpz_t())) {
    SetSmall(v.get_si());
    return;
  }
  if (!extra_) extra_ = std::make_unique<Extra>();
  extra_->big = std::move(v);
  extra_->is_big = true;
}

void Quantity::SetSmall(int64_t v) {
  small_ = v;
  if (extra_ && extra_->is_big) {
    // The heap block may still hold the long text. In that case the big integer alone is dropped;
    // otherwise the whole block goes.
    if (text_size_ == kLongText) {
      extra_->is_big = false;
      extra_->big = 0;
    } else {
      extra_.reset();
    }
  }
}

std::string_view Quantity::Text() const {
  // The view points into this object, so it is valid until the text is changed or the object goes
  // away.
  if (text_size_ == kLongText) return extra_->text;
  return std::string_view(text_, text_size_);
}

void Quantity::SetText(std::string_view text) {
  // Clearing first releases a previous long text and resets the size, so a short text does not
  // leave an old block behind.
  ClearText();
  if (text.size() <= kInlineText) {
    std::memcpy(text_, text.data(), text.size());
    text_size_ = static_cast<uint8_t>(text.size());
    return;
  }
  if (!extra_) extra_ = std::make_unique<Extra>();
  extra_->text = std::string(text);
  text_size_ = kLongText;
}

void Quantity::ClearText() {
  if (text_size_ == kLongText) {
    // The mirror of SetSmall: a block that still holds the big mantissa must survive, and one that
    // held nothing but text is freed.
    if (extra_->is_big)
      extra_->text.clear();
    else
      extra_.reset();
  }
  text_size_ = 0;
}

Quantity Quantity::FromInt(int64_t value, QuantityFormat format) { return FromScaled(value, 0, format); }

Quantity Quantity::FromScaled(int64_t value, int32_t scale, QuantityFormat format) {
  Quantity q;
  q.small_ = value;
  q.scale_ = scale;
  q.format_ = format;
  return q;
}

Quantity Quantity::FromMilli(int64_t milli, QuantityFormat format) { return FromScaled(milli, -3, format); }

Quantity Quantity::FromDecimal(const Decimal& dec, QuantityFormat format) {
  Quantity q;
  q.SetMantissa(dec.unscaled);
  // Decimal counts digits after the point, so its scale has the opposite sign: unscaled 1500 with
  // scale 3 becomes 1500 * 10^-3.
  q.scale_ = -dec.scale;
  q.format_ = format;
  return q;
}

// Scans the text into digits and a suffix, then takes one of two routes. Short numbers are built
// in 64 bits and may keep their input as the printed text. Long, fractional binary or very fine
// ones go through a big integer, are rounded to nano units where needed, and keep no text.
core::Result<Quantity> ParseQuantity(std::string_view str) {
  if (str.empty()) return core::Fail(ErrQuantityFormat());
  if (str == "0") {
    Quantity q;
    q.format_ = QuantityFormat::kDecimalSI;
    q.SetText("0");
    return q;
  }

  // Split into sign, whole digits (leading zeros dropped), fraction digits
  // and suffix, as the API machinery's scanner does.
  bool positive = true;
  size_t pos = 0, end = str.size();
  if (str[0] == '-') {
    positive = false;
    ++pos;
  } else if (str[0] == '+') {
    ++pos;
  }
  std::string_view num, denom, suffix, value;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  bool done = false;
  while (pos < end && str[pos] == '0') ++pos;
  // Input with nothing left after the sign and zeros, such as "000" or "-0", is zero.
  if (pos >= end) {
    num = "0";
    value = "0";
    done = true;
  }
  if (!done) {
    size_t i = pos;
    while (i < end && is_digit(str[i])) ++i;
    num = str.substr(pos, i - pos);
    if (i >= end) {
      value = str;
      done = true;
    }
    pos = i;
  }
  // The leading zeros were skipped, so "0.5" arrives here with no whole digits.
  if (num.empty()) num = "0";
  if (!done && str[pos] == '.') {
    ++pos;
    size_t i = pos;
    while (i < end && is_digit(str[i])) ++i;
    denom = str.substr(pos, i - pos);
    if (i >= end) {
      value = str;
      done = true;
    }
    pos = i;
  }
  if (!done) {
    // The number text keeps its sign and point for the exact route, which reads them again.
    value = str.substr(0, pos);
    size_t start = pos;
    static constexpr std::string_view kSuffixChars = "eEinumkKMGTP";
    while (pos < end && kSuffixChars.find(str[pos]) != std::string_view::npos) ++pos;
    if (pos < end && (str[pos] == '-' || str[pos] == '+')) ++pos;
    while (pos < end && is_digit(str[pos])) ++pos;
    // Anything left after the suffix letters, one sign and digits is malformed, for example the
    // second point in "1.2.3".
    if (pos < end) return core::Fail(ErrQuantityFormat());
    suffix = str.substr(start);
  }

  std::optional<SuffixInfo> info = InterpretSuffix(suffix);
  if (!info || info->exponent > kMaxExponent) return core::Fail(ErrQuantitySuffix());
  // The canonical text moves trailing zeros into the exponent; a value whose
  // text would then carry an exponent past the limit is refused too, so that
  // every text this parser writes it also reads.
  if (info->base == 10) {
    // Counts the zeros that would move into the exponent, going on into the whole digits when the
    // fraction is all zeros. "100e9999" has two, giving 10001, and is refused; "1.50e10" gives 10
    // - 2 + 1 = 9.
    size_t zeros = 0;
    while (zeros < denom.size() && denom[denom.size() - 1 - zeros] == '0') ++zeros;
    if (zeros == denom.size()) {
      size_t whole = 0;
      while (whole < num.size() && num[num.size() - 1 - whole] == '0') ++whole;
      if (whole == num.size())
        zeros = 0;  // the value is zero
      else
        zeros += whole;
    }
    if (int64_t{info->exponent} - static_cast<int64_t>(denom.size()) + static_cast<int64_t>(zeros) > kMaxExponent) {
      return core::Fail(ErrQuantitySuffix());
    }
  }
  QuantityFormat format = info->format;

  // Fast path: few enough digits for a 64-bit integer and a scale no finer
  // than nano units.
  int32_t precision = 0;
  int64_t scale = 0;
  int64_t mantissa = 1;
  if (format == QuantityFormat::kBinarySI) {
    if (info->exponent >= 0 && denom.empty()) {
      mantissa = int64_t{1} << info->exponent;
      // Estimates the decimal digits left, taking three per factor of 1024. "10Ti" gives 15 - 2 -
      // 12 - 1 = 0 and stays on this route; "100Ti" gives -1 and takes the exact one.
      precision =
          15 - static_cast<int32_t>(num.size()) - static_cast<int32_t>(static_cast<float>(info->exponent) * 3 / 10) - 1;
    } else {
      precision = -1;
    }
  } else {
    scale = info->exponent;
    precision = 18 - static_cast<int32_t>(num.size() + denom.size());
  }
  if (precision >= 0) {
    scale -= static_cast<int64_t>(denom.size());
    // A finer scale needs rounding, which the exact route does.
    if (scale >= kNanoScale) {
      // The whole and fraction digits as one integer: at most 18 digits.
      int64_t v = 0;
      for (char c : num) v = v * 10 + (c - '0');
      for (char c : denom) v = v * 10 + (c - '0');
      auto digit = [&](size_t i) { return i < num.size() ? num[i] : denom[i - num.size()]; };
      size_t digits = num.size() + denom.size();
      __int128 product = static_cast<__int128>(v) * mantissa;
      if (product <= std::numeric_limits<int64_t>::max()) {
        Quantity q;
        q.small_ = positive ? static_cast<int64_t>(product) : -static_cast<int64_t>(product);
        q.scale_ = static_cast<int32_t>(scale);
        q.format_ = format;
        bool canonical = false;
        if (format == QuantityFormat::kBinarySI) {
          // 1024Ki fails this test, since 1024 & 7 is 0, and is later printed as 1Mi. A count that
          // is not a multiple of 8 cannot be a multiple of 1024, so no larger suffix would fit it.
          canonical = info->exponent % 10 == 0 && (v & 0x07) != 0;
        } else {
          bool three_zeros =
              digits >= 3 && digit(digits - 1) == '0' && digit(digits - 2) == '0' && digit(digits - 3) == '0';
          // "1500m" passes and keeps its text. "1000m" ends in three zeros and prints as 1; "1.5"
          // has scale -1 and prints as 1500m.
          canonical = scale % 3 == 0 && !three_zeros && digit(0) != '0';
        }
        if (canonical) q.SetText(str);
        return q;
      }
    }
  }

  // Slow path: an exact decimal from the number text.
  std::string_view digits = value;
  bool dec_negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    dec_negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  std::string all;
  int32_t frac = 0;
  bool seen_point = false;
  for (char c : digits) {
    if (c == '.') {
      if (seen_point) return core::Fail(ErrQuantityNumeric());
      seen_point = true;
    } else {
      all.push_back(c);
      if (seen_point) ++frac;
    }
  }
  if (all.empty()) return core::Fail(ErrQuantityNumeric());
  mpz_class u;
  if (u.set_str(all, 10) != 0) return core::Fail(ErrQuantityNumeric());
  if (dec_negative) u = -u;
  // In 64 bits: an exponent near the 32-bit limits minus the fraction's
  // digits must not wrap into a huge positive scale.
  int64_t exponent = -static_cast<int64_t>(frac);
  if (info->base == 10) exponent += info->exponent;
  if (exponent > kMaxExponent) return core::Fail(ErrQuantitySuffix());
  // "0.0000000001" is 1 at exponent -10, which rounds to 1 at -9 and prints as 1n. Zero skips the
  // division and just takes the nano scale.
  if (info->base == 10 && exponent < kNanoScale) {
    // Rounded up to whole nano units here, however small the value, so the
    // scale fits 32 bits.
    if (sgn(u) != 0) {
      bool negative_value = sgn(u) < 0;
      if (negative_value) u = -u;
      DivRoundAway(u, static_cast<uint64_t>(kNanoScale - exponent));
      if (negative_value) u = -u;
    }
    exponent = kNanoScale;
  }
  int32_t slow_scale = static_cast<int32_t>(exponent);
  // The binary factor goes in before rounding, so no precision is lost early: "0.0000000001Ki" is
  // 1024 at scale -10, which rounds up to 103n.
  if (info->base == 2) {
    mpz_mul_2exp(u.get_mpz_t(), u.get_mpz_t(), info->exponent);
  }
  int sign = sgn(u);
  if (sign < 0) u = -u;
  // Non-zero amounts round up to whole nano units: asking for some of a
  // resource gives at least the smallest amount.
  if (sign != 0) {
    if (slow_scale < kNanoScale) {
      DivRoundAway(u, static_cast<uint64_t>(kNanoScale - slow_scale));
      slow_scale = kNanoScale;
    } else if (slow_scale - kNanoScale <= kMaxWidening) {
      // Widening changes the form and not the value. Past the limit the coarser scale is simply
      // kept.
      u *= Pow10(static_cast<uint32_t>(slow_scale - kNanoScale));
      slow_scale = kNanoScale;
    }
  }
  if (sign < 0) u = -u;
  Quantity q;
  q.SetMantissa(std::move(u));
  q.scale_ = slow_scale;
  if (format == QuantityFormat::kBinarySI) {
    // Compared by magnitude, as the value was before its sign came back.
    Quantity magnitude = q;
    if (sign < 0) magnitude.Neg();
    Quantity max = Quantity::FromInt(std::numeric_limits<int64_t>::max(), format);
    Quantity one = Quantity::FromInt(1, format);
    // Binary amounts are capped at 2^63 - 1 in either direction, so "16Ei" becomes that limit. The
    // scale must return to 0 because the limit is in whole units.
    if (magnitude.Cmp(max) > 0) {
      q.SetSmall(sign < 0 ? -std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::max());
      q.scale_ = 0;
    }
    // Amounts below one have no use for binary suffixes: "0.0001Ki" is 0.1024 and prints as
    // 102400u.
    if (magnitude.Cmp(one) < 0 && magnitude.Sign() > 0) format = QuantityFormat::kDecimalSI;
  }
  q.format_ = format;
  return q;
}

// Brings both mantissas to the finer scale. That needs multiplication alone, so nothing is
// rounded, but the integers grow with the distance between the scales.
void Quantity::Align(const Quantity& other, mpz_class& a, mpz_class& b, int32_t& scale) const {
  scale = std::min(scale_, other.scale_);
  a = Mantissa();
  b = other.Mantissa();
  if (scale_ > scale) a *= Pow10(static_cast<uint32_t>(int64_t{scale_} - scale));
  if (other.scale_ > scale) b *= Pow10(static_cast<uint32_t>(int64_t{other.scale_} - scale));
}

namespace {

// 10^n for n up to 38, the most an __int128 holds.
__int128 Pow10Wide(int64_t n) {
  __int128 r = 1;
  for (int64_t i = 0; i < n; ++i) r *= 10;
  return r;
}

// The two mantissas at the finer of the two scales, when that fits 128
// bits (a 64-bit mantissa widened by at most 10^18).
bool AlignSmall(int64_t a, int32_t scale_a, int64_t b, int32_t scale_b, __int128& wa, __int128& wb, int32_t& scale) {
  scale = std::min(scale_a, scale_b);
  int64_t da = int64_t{scale_a} - scale, db = int64_t{scale_b} - scale;
  // A wider gap could overflow 128 bits, so the caller falls back to big integers. Within it, 5 at
  // scale 0 and 250 at scale -3 become 5000 and 250 at -3.
  if (da > 18 || db > 18) return false;
  wa = static_cast<__int128>(a) * Pow10Wide(da);
  wb = static_cast<__int128>(b) * Pow10Wide(db);
  return true;
}

bool FitsInt64(__int128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// DivRoundAway for a 64-bit mantissa.
bool DivRoundAwaySmall(int64_t& v, uint64_t n) {
  if (v == 0) return true;
  // 10^19 does not fit the 64-bit divisor used below; 10^18 does.
  if (n >= 19) {
    // |v| < 10^19: the quotient is 0 with a remainder.
    v = v > 0 ? 1 : -1;
    return false;
  }
  int64_t d = static_cast<int64_t>(Pow10Wide(static_cast<int64_t>(n)));
  int64_t q = v / d, r = v % d;
  if (r == 0) {
    v = q;
    return true;
  }
  v = q + (v > 0 ? 1 : -1);
  return false;
}

}  // namespace

int Quantity::Cmp(const Quantity& other) const {
  int sa = Sign(), sb = other.Sign();
  // Differing signs, or two zeros, settle the result without aligning scales. Formats play no
  // part, so 1Ki equals 1024.
  if (sa != sb || sa == 0) return sa < sb ? -1 : (sa > sb ? 1 : 0);
  if (!is_big() && !other.is_big()) {
    __int128 a, b;
    int32_t scale;
    if (AlignSmall(small_, scale_, other.small_, other.scale_, a, b, scale)) return a < b ? -1 : (a > b ? 1 : 0);
  }
  // Equal scales let the mantissas be compared directly.
  if (scale_ == other.scale_) {
    int c = cmp(Mantissa(), other.Mantissa());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  mpz_class a, b;
  int32_t scale;
  Align(other, a, b, scale);
  int c = cmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int Quantity::CmpInt64(int64_t other) const { return Cmp(FromInt(other, QuantityFormat::kNone)); }

void Quantity::Add(const Quantity& other) {
  ClearText();
  if (other.IsZero()) {
    // The left operand's format normally wins, but a zero takes over the format of what is added
    // to it, even when that is zero too.
    if (IsZero()) format_ = other.format_;
    return;
  }
  if (IsZero()) {
    if (other.is_big())
      SetMantissa(other.extra_->big);
    else
      SetSmall(other.small_);
    // Taking the other scale as well copies the value exactly and avoids aligning it to the scale
    // of a zero.
    scale_ = other.scale_;
    format_ = other.format_;
    return;
  }
  if (!is_big() && !other.is_big()) {
    __int128 a, b;
    int32_t scale;
    // For example, 1 at scale 0 plus 500 at -3 gives 1500 at -3.
    if (AlignSmall(small_, scale_, other.small_, other.scale_, a, b, scale)) {
      // Each is below 2^63 x 10^18, so the sum fits 128 bits.
      __int128 sum = a + b;
      if (FitsInt64(sum)) {
        small_ = static_cast<int64_t>(sum);
        scale_ = scale;
        return;
      }
    }
  }
  mpz_class a, b;
  int32_t scale;
  Align(other, a, b, scale);
  // The sum may fit 64 bits again, for instance after adding a negative, and SetMantissa then
  // moves it back to the small field.
  SetMantissa(a + b);
  scale_ = scale;
}

void Quantity::Sub(const Quantity& other) {
  // Works on a copy, so the argument is unchanged. Going through Add means that zero minus a value
  // takes that value's format.
  Quantity neg = other;
  neg.Neg();
  Add(neg);
}

void Quantity::Neg() {
  ClearText();
  // The lowest 64-bit value has no positive counterpart in 64 bits, so it is negated as a big
  // integer.
  if (!is_big() && small_ != std::numeric_limits<int64_t>::min()) {
    small_ = -small_;
    return;
  }
  SetMantissa(-Mantissa());
}

void Quantity::Mul(int64_t factor) {
  ClearText();
  int64_t product;
  // The scale is unaffected by the factor. On overflow small_ has not been written yet, so the big
  // product starts from the old value.
  if (!is_big() && !__builtin_mul_overflow(small_, factor, &product)) {
    small_ = product;
    return;
  }
  SetMantissa(Mantissa() * static_cast<long>(factor));
}

// Returns the amount in units of 10^scale, rounded away from zero and limited to 64 bits: 1500m
// gives 2 at scale 0 and 1500 at scale -3.
int64_t Quantity::ScaledValue(int32_t scale) const {
  if (scale_ >= scale) {
    int64_t diff = static_cast<int64_t>(scale_) - scale;
    // Zero must leave before the next line, which would treat it as negative and return the
    // minimum.
    if (IsZero()) return 0;
    // Any non-zero integer times 10^20 is beyond 64 bits, so the power need not be computed.
    if (diff > 19) return Sign() > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    if (!is_big() && diff <= 18) {
      __int128 v = static_cast<__int128>(small_) * Pow10Wide(diff);
      if (FitsInt64(v)) return static_cast<int64_t>(v);
      return v > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return Clamp(Mantissa() * Pow10(static_cast<uint32_t>(diff)));
  }
  if (!is_big()) {
    int64_t v = small_;
    DivRoundAwaySmall(v, static_cast<uint64_t>(int64_t{scale} - scale_));
    return v;
  }
  mpz_class v = Mantissa();
  DivRoundAway(v, static_cast<uint64_t>(int64_t{scale} - scale_));
  return Clamp(v);
}

double Quantity::AsApproximateFloat64() const {
  double base;
  if (!is_big()) {
    // Exact up to 2^53; beyond, rounded to nearest even from the digits, as
    // a big integer is.
    uint64_t magnitude = small_ < 0 ? 0 - static_cast<uint64_t>(small_) : static_cast<uint64_t>(small_);
    base = magnitude <= (uint64_t{1} << 53) ? static_cast<double>(small_) : core::NearestFloat(std::to_string(small_));
  } else {
    base = ToDouble(extra_->big);
  }
  if (scale_ == 0) return base;
  // The mantissa, the power and this product may each be rounded, so the result is approximate.
  return base * GoPow10(scale_);
}

// The scale changes sign for Decimal, matching FromDecimal.
Decimal Quantity::AsDec() const { return Decimal{Mantissa(), -scale_}; }

// Coarsens the value to the given scale and returns whether nothing was lost. 1500m at scale 0
// becomes 2 and returns false. A value already that coarse is untouched and keeps its text.
bool Quantity::RoundUp(int32_t scale) {
  if (scale_ >= scale) return true;
  ClearText();
  uint64_t n = static_cast<uint64_t>(int64_t{scale} - scale_);
  bool exact;
  if (!is_big()) {
    exact = DivRoundAwaySmall(small_, n);
  } else {
    mpz_class v = extra_->big;
    exact = DivRoundAway(v, n);
    SetMantissa(std::move(v));
  }
  scale_ = scale;
  return exact;
}

std::string Quantity::String() const {
  if (text_size_ != 0) return std::string(Text());
  // The loops below divide out factors of ten or 1024 and rely on the value not being zero.
  if (IsZero()) return "0";
  QuantityFormat format = format_;
  mpz_class whole;
  if (format == QuantityFormat::kBinarySI) {
    // Below 1024 in magnitude no binary suffix applies, and the decimal form can also show
    // fractions: half a unit prints as 500m.
    if (CmpInt64(-1024) > 0 && CmpInt64(1024) < 0) {
      format = QuantityFormat::kDecimalSI;
    } else if (!is_big() && scale_ == 0) {
      // Most binary quantities: a whole number of bytes.
      int64_t w = small_;
      int exponent = 0;
      // Stops at the first step that would leave a remainder, so 1536 stays "1536" and 2048
      // becomes "2Ki".
      while (exponent < 6 && w % 1024 == 0) {
        w /= 1024;
        ++exponent;
      }
      static constexpr std::string_view kBinary[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
      std::string out = std::to_string(w);
      out.append(kBinary[exponent]);
      return out;
    } else {
      whole = Mantissa();
      bool exact = true;
      if (scale_ < 0) {
        // Parsed binary values can be held in nano units, so they are reduced to whole units
        // first. A remainder switches to decimal, which starts again from the unrounded mantissa:
        // 1024.5 prints as 1024500m.
        exact = DivRoundAway(whole, static_cast<uint64_t>(-int64_t{scale_}));
      } else if (scale_ > 0) {
        whole *= Pow10(static_cast<uint32_t>(scale_));
      }
      if (!exact) format = QuantityFormat::kDecimalSI;  // keep the fraction visible
    }
  } else if (format == QuantityFormat::kNone) {
    format = QuantityFormat::kDecimalExponent;
  }

  if (format == QuantityFormat::kBinarySI) {
    int32_t exponent = 0;
    mpz_class q, r;
    while (exponent < 6) {
      mpz_tdiv_qr_ui(q.get_mpz_t(), r.get_mpz_t(), whole.get_mpz_t(), 1024);
      if (sgn(r) != 0) break;
      whole.swap(q);
      ++exponent;
    }
    static constexpr std::string_view kBinary[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
    std::string out = whole.get_str();
    out.append(kBinary[exponent]);
    return out;
  }

  std::string out;
  int32_t exponent = scale_;
  bool done = false;
  if (!is_big()) {
    // Factors of ten into the exponent, then the exponent down to a
    // multiple of three, in 128 bits (at most two digits are added back).
    __int128 amount = small_;
    while (amount % 10 == 0) {
      amount /= 10;
      ++exponent;
    }
    // The remainder of a negative exponent is negative in C++, so 3 is added to bring it into 0 to
    // 2. For 1.5, 15 at -1 gives m = 2 and becomes 1500 at -3.
    int32_t m = ((exponent % 3) + 3) % 3;
    if (m != 0) {
      amount *= m == 1 ? 10 : 100;
      exponent -= m;
    }
    if (FitsInt64(amount)) {
      out = std::to_string(static_cast<int64_t>(amount));
      done = true;
    } else {
      // The loop above has changed the exponent, so the big-integer pass must start from the
      // stored scale again.
      exponent = scale_;
    }
  }
  if (!done) {
    mpz_class amount = Mantissa();
    RemoveTens(amount, exponent);
    int32_t m = ((exponent % 3) + 3) % 3;
    if (m != 0) {
      amount *= Pow10(static_cast<uint32_t>(m));
      exponent -= m;
    }
    out = amount.get_str();
  }
  // The exponent is a multiple of three here, so DecimalSuffix finds a match throughout this
  // range. Outside it, 10^21 prints as 1e21.
  if (format == QuantityFormat::kDecimalSI && exponent >= -9 && exponent <= 18) {
    out.append(DecimalSuffix(exponent));
  } else if (exponent != 0) {
    // Also for decimal quantities past the largest suffix: printing them
    // without one would change their value.
    out.push_back('e');
    out.append(std::to_string(exponent));
  }
  return out;
}

}  // namespace platform::kube
