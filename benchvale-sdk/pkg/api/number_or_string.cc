/*
 * Reads the text of a parameter value as an integer, a double or an exact decimal, leaving the
 * stored text as it is. Each reading picks str_val or num_val by is_string. Int64Value builds on
 * ExactInt64, Float64Value falls back on ReadWholeNumber to tell a number too large for a double
 * from other text, and Quantity combines ExactInt64, an exact expansion of doubles and a suffix
 * table. The codec's Set fills the value from a decoded one.
 */
#include "benchvale-sdk/pkg/api/number_or_string.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/format_float.h"
#include "platform/core/strconv.h"

namespace benchvale_sdk::api {

std::optional<int64_t> NumberOrString::ExactInt64() const {
  std::string_view text = is_string ? str_val : num_val;
  // One '+' is dropped because from_chars accepts none. The rest must be consumed whole: "12.0"
  // and "1e3" stop early and give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars takes a sign of its own: "+-5" has two.
  if (text.size() != (is_string ? str_val : num_val).size() && !text.empty() && text.front() == '-')
    return std::nullopt;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
}

// Collects the digits without their point and tracks where it falls. For "1.50e1" digits is "150"
// and point 1; the exponent moves point to 2, the trailing zero goes, and two digits with point 2
// make 15. A leading '+' and leading zeros are accepted as well.
WholeNumber ReadWholeNumber(std::string_view text, int64_t min, int64_t max) {
  // JSON number grammar: -?digits(.digits)?([eE][+-]?digits)?
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;  // the significant digits, integer part and fraction
  int64_t point = 0;   // digits before the decimal point
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
  if (i == start) return {};
  point = static_cast<int64_t>(digits.size());
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t frac = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    if (i == frac) return {};
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg_exp = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg_exp = text[i++] == '-';
    size_t exp_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A huge exponent only matters by its sign: saturate it.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_start) return {};
    if (neg_exp) exponent = -exponent;
  }
  if (i != text.size()) return {};
  // Leading zeros carry nothing; the value is 0.digits x 10^(point+exponent).
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return {WholeNumber::kWhole, 0};
  digits.erase(0, lead);
  point -= static_cast<int64_t>(lead);
  point += exponent;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // The last digit is now nonzero, so a point left of it means a true fraction: "1.5" has two
  // digits and point 1.
  if (point < static_cast<int64_t>(digits.size())) return {WholeNumber::kFraction, 0};
  // 20 digits already exceed any 64-bit value.
  if (point > 19) return {WholeNumber::kOutOfRange, 0};
  // digits.size() is at most point here, so the subtraction cannot wrap, and the check above keeps
  // the padding short: "15" with point 4 becomes "1500".
  digits.append(static_cast<size_t>(point) - digits.size(), '0');
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return {WholeNumber::kOutOfRange, 0};
  if (negative) {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
      return {WholeNumber::kOutOfRange, 0};
    // The magnitude 2^63 has no positive int64_t counterpart, so the minimum is returned directly
    // instead of by negation.
    const int64_t v = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                          ? std::numeric_limits<int64_t>::min()
                          : -static_cast<int64_t>(magnitude);
    if (v < min) return {WholeNumber::kOutOfRange, 0};
    return {WholeNumber::kWhole, v};
  }
  if (magnitude > static_cast<uint64_t>(max)) return {WholeNumber::kOutOfRange, 0};
  return {WholeNumber::kWhole, static_cast<int64_t>(magnitude)};
}

double NumberOrString::Float64Value() const {
  std::string_view text = is_string ? str_val : num_val;
  auto d = platform::core::ParseFloat(text);
  if (d) return *d;
  // A number beyond the double range reads as the infinity of its sign.
  if (auto whole = ReadWholeNumber(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
      whole.kind != WholeNumber::kNotNumber) {
    // ReadWholeNumber serves only as a grammar check here: its value is ignored, and each kind but
    // kNotNumber counts as a number.
    return !text.empty() && text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return 0;
}

NumberOrString NumberOrString::FromFloat64(double d) {
  if (std::isnan(d)) return String("NaN");
  if (std::isinf(d)) return String(d > 0 ? "+Inf" : "-Inf");
  return Number(platform::core::FormatFloat(d, 'f', -1, 64));
}

namespace {

using platform::decimal::Decimal;

// The exact value of a finite double: its 53-bit significand times a power
// of two, which is a terminating decimal.
std::optional<Decimal> ExactDecimal(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  int exponent = 0;
  double fraction = std::frexp(d, &exponent);
  // The fraction carries at most 53 significant bits, so scaling it by 2^53 gives a whole number
  // and the cast loses nothing.
  auto significand = static_cast<int64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  // Halving keeps the decimal short: 0.75 starts as 3 x 2^51 with exponent -53 and ends as 3 with
  // exponent -2, which gives 3 x 25 = 75 at scale 2.
  while (significand != 0 && significand % 2 == 0 && exponent < 0) {
    significand /= 2;
    ++exponent;
  }
  mpz_class unscaled(static_cast<long>(significand));
  if (exponent >= 0) {
    mpz_mul_2exp(unscaled.get_mpz_t(), unscaled.get_mpz_t(), static_cast<mp_bitcnt_t>(exponent));
    return Decimal(std::move(unscaled), 0);
  }
  // m / 2^k is m * 5^k / 10^k.
  mpz_class five;
  mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(-exponent));
  return Decimal(unscaled * five, -exponent);
}

std::optional<Decimal> ParsedFloat(std::string_view text) {
  auto d = platform::core::ParseFloat(text);
  if (!d) return std::nullopt;
  return ExactDecimal(*d);
}

bool IsSuffixLetter(char c) { return std::string_view("eEinumkKMGTP").find(c) != std::string_view::npos; }

// The multiplier of a suffix in the quantity table; none for any other.
std::optional<Decimal> Multiplier(std::string_view suffix) {
  if (suffix.empty()) return Decimal::FromInt(1);
  static constexpr std::string_view kDecimal[] = {"k", "M", "G", "T", "P", "E"};
  for (int i = 0; i < 6; ++i) {
    // The second argument counts decimal places, so a negative one scales up: "M" has i = 1 and
    // scale -6, a million.
    if (suffix == kDecimal[i]) return Decimal(mpz_class(1), -3 * (i + 1));
  }
  static constexpr std::string_view kBinary[] = {"Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
  for (int i = 0; i < 6; ++i) {
    if (suffix == kBinary[i]) {
      mpz_class power(1);
      mpz_mul_2exp(power.get_mpz_t(), power.get_mpz_t(), static_cast<mp_bitcnt_t>(10 * (i + 1)));
      return Decimal(std::move(power), 0);
    }
  }
  if (suffix == "m") return Decimal(mpz_class(1), 3);
  if (suffix == "u") return Decimal(mpz_class(1), 6);
  if (suffix == "n") return Decimal(mpz_class(1), 9);
  return std::nullopt;
}

}  // namespace

std::optional<Decimal> NumberOrString::Quantity() const {
  if (!is_string) {
    // Tried first so that an integer above 2^53, such as 9007199254740993, is not rounded by a
    // double.
    if (auto whole = ExactInt64()) return Decimal::FromInt(*whole);
    // This gives the double's exact value, so the number 0.1 comes out slightly above a tenth,
    // while the string "0.1" is parsed as a decimal below.
    return ParsedFloat(num_val);
  }
  // A sign, digits and points, then suffix letters, a sign and digits. The
  // number part takes every digit and point it can; what follows must be
  // the suffix, or the text is read as a plain float.
  std::string_view text = str_val;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = i;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
  bool matches = i > digits;
  size_t split = i;
  while (i < text.size() && IsSuffixLetter(text[i])) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (!matches || i != text.size()) return ParsedFloat(text);

  std::string_view number = text.substr(0, split);
  std::string_view suffix = text.substr(split);
  std::optional<Decimal> multiplier = Multiplier(suffix);
  std::string number_text(number);
  // "2E" has the suffix "E" and means 2 x 10^18, but "2E3" has "E3", which the table lacks, so the
  // whole text is parsed and gives 2000.
  if (!multiplier) {
    // Not a suffix of the table ("e3", "K"): it stays part of the number.
    number_text = std::string(text);
    multiplier = Decimal::FromInt(1);
  }
  auto parsed = Decimal::Parse(number_text);
  if (!parsed) return std::nullopt;
  return parsed->Mul(*multiplier);
}

int64_t NumberOrString::Int64Value() const {
  if (auto exact = ExactInt64()) return *exact;
  std::string_view text = is_string ? str_val : num_val;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, "+-" before too many digits would reach the range check below and return the
    // minimum instead of 0.
    if (!text.empty() && text.front() == '-') return 0;
  }
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars moves past all the digits even on overflow, so reaching the text's end proves an
  // integer: twenty nines give the maximum, while the same digits followed by ".5" give 0.
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
    return text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return 0;
}

}  // namespace benchvale_sdk::api

namespace platform::value {
core::Status ValueCodec<benchvale_sdk::api::NumberOrString>::Set(benchvale_sdk::api::NumberOrString& x, const Value& v,
                                                                 BindState& state) {
  if (v.IsNull()) return {};
  if (v.IsString()) {
    x = benchvale_sdk::api::NumberOrString::String(v.AsString());
    return {};
  }
  if (v.IsNumberText()) {
    x = benchvale_sdk::api::NumberOrString::Number(v.AsNumberText());
    return {};
  }
  if (v.IsInt() || v.IsUint() || v.IsFloat()) {
    x = benchvale_sdk::api::NumberOrString::Number(v.IsInt()    ? std::to_string(v.AsInt())
                                                   : v.IsUint() ? std::to_string(v.AsUint())
                                                                : std::to_string(v.AsFloat()));
    return {};
  }
  // x is assigned only in the branches above, so a value of another kind yields the error and
  // leaves x as it was.
  return detail::MismatchError(v, GoType(), state);
}
}  // namespace platform::value
