#include "platform/core/format_float.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace platform::core {

namespace {

// The decimal digits of a float without leading or trailing zeros: the value
// is 0.d[0]d[1]... times 10^dp; zero has no digits.
struct DecimalDigits {
  char d[800];
  int nd = 0;
  int dp = 0;
};

// Reads the digits out of std::to_chars scientific text ("d.ddde±XX").
void ReadScientific(std::string_view text, DecimalDigits& digits) {
  digits.nd = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') digits.d[digits.nd++] = text[i];
  }
  int exp = 0;
  std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), exp);
  while (digits.nd > 0 && digits.d[digits.nd - 1] == '0') --digits.nd;
  digits.dp = digits.nd == 0 ? 0 : exp + 1;
}

// %e: -d.dddde±dd
void FmtE(std::string& out, bool neg, const DecimalDigits& d, int prec, char fmt) {
  if (neg) out.push_back('-');
  out.push_back(d.nd != 0 ? d.d[0] : '0');
  if (prec > 0) {
    out.push_back('.');
    int i = 1;
    const int m = std::min(d.nd, prec + 1);
    if (i < m) {
      out.append(d.d + i, static_cast<std::size_t>(m - i));
      i = m;
    }
    for (; i <= prec; ++i) out.push_back('0');
  }
  out.push_back(fmt);
  int exp = d.nd == 0 ? 0 : d.dp - 1;
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) {
    out.push_back('0');
    out.push_back(static_cast<char>('0' + exp));
  } else if (exp < 100) {
    out.push_back(static_cast<char>('0' + exp / 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  } else {
    out.push_back(static_cast<char>('0' + exp / 100));
    out.push_back(static_cast<char>('0' + exp / 10 % 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  }
}

// %f: -ddddddd.ddddd
void FmtF(std::string& out, bool neg, const DecimalDigits& d, int prec) {
  if (neg) out.push_back('-');
  if (d.dp > 0) {
    const int m = std::min(d.nd, d.dp);
    out.append(d.d, static_cast<std::size_t>(m));
    out.append(static_cast<std::size_t>(d.dp - m), '0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 0; i < prec; ++i) {
      const int j = d.dp + i;
      out.push_back(j >= 0 && j < d.nd ? d.d[j] : '0');
    }
  }
}

// %b: -ddddp±ddd, the exact mantissa and binary exponent.
void FmtB(std::string& out, bool neg, std::uint64_t mant, int exp, int mantbits) {
  if (neg) out.push_back('-');
  out += std::to_string(mant);
  out.push_back('p');
  exp -= mantbits;
  if (exp >= 0) out.push_back('+');
  out += std::to_string(exp);
}

// %x: -0x1.yyyyp±dd, hexadecimal mantissa and binary exponent.
void FmtX(std::string& out, int prec, char fmt, bool neg, std::uint64_t mant, int exp, int mantbits) {
  if (mant == 0) exp = 0;
  // Shift so that the leading 1, if any, is at bit 60.
  mant <<= 60 - mantbits;
  while (mant != 0 && (mant & (std::uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    const unsigned shift = static_cast<unsigned>(prec * 4);
    const std::uint64_t extra = (mant << shift) & ((std::uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (std::uint64_t{1} << 59)) ++mant;
    mant <<= 60 - shift;
    if ((mant & (std::uint64_t{1} << 61)) != 0) {  // carried into a new digit
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (neg) out.push_back('-');
  out.push_back('0');
  out.push_back(fmt);
  out.push_back(static_cast<char>('0' + ((mant >> 60) & 1)));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out.push_back('.');
    while (mant != 0) {
      out.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  } else if (prec > 0) {
    out.push_back('.');
    for (int i = 0; i < prec; ++i) {
      out.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  }
  out.push_back(fmt == 'X' ? 'P' : 'p');
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) out.push_back('0');
  out += std::to_string(exp);
}

}  // namespace

void AppendFloat(std::string& out, double value, char fmt, int prec, int bitsize) {
  const bool is32 = bitsize == 32;
  const float value32 = static_cast<float>(value);
  const double v = is32 ? static_cast<double>(value32) : value;
  std::uint64_t mant = 0;
  int exp = 0;
  const int mantbits = is32 ? 23 : 52;
  bool neg = false;
  {
    // Split the float into sign, biased exponent and mantissa like Go does.
    const int expbits = is32 ? 8 : 11;
    const int bias = is32 ? -127 : -1023;
    std::uint64_t bits = is32 ? std::bit_cast<std::uint32_t>(value32) : std::bit_cast<std::uint64_t>(v);
    neg = (bits >> (expbits + mantbits)) != 0;
    exp = static_cast<int>(bits >> mantbits) & ((1 << expbits) - 1);
    mant = bits & ((std::uint64_t{1} << mantbits) - 1);
    if (exp == (1 << expbits) - 1) {
      out += mant != 0 ? "NaN" : neg ? "-Inf" : "+Inf";
      return;
    }
    if (exp == 0) {
      ++exp;  // subnormal
    } else {
      mant |= std::uint64_t{1} << mantbits;
    }
    exp += bias;
  }
  if (fmt == 'b') {
    FmtB(out, neg, mant, exp, mantbits);
    return;
  }
  if (fmt == 'x' || fmt == 'X') {
    FmtX(out, prec, fmt, neg, mant, exp, mantbits);
    return;
  }
  if (fmt != 'e' && fmt != 'E' && fmt != 'f' && fmt != 'g' && fmt != 'G') {
    out.push_back('%');
    out.push_back(fmt);
    return;
  }
  const double a = std::fabs(v);
  const bool shortest = prec < 0;
  // Past any double's digits a precision only adds zeros; the cap keeps the
  // arithmetic on it from overflowing.
  prec = std::min(prec, 100'000'000);

  if (fmt == 'f' && !shortest) {
    // Fixed notation with a precision: the correctly rounded digits as is.
    // The integer part of a double has at most 309 digits.
    const std::size_t size = static_cast<std::size_t>(prec) + 320;
    char small[400];
    std::string large;
    char* buf = small;
    if (size > sizeof small) {
      large.resize(size);
      buf = large.data();
    }
    auto r = std::to_chars(buf, buf + size, a, std::chars_format::fixed, prec);
    if (neg) out.push_back('-');
    out.append(buf, r.ptr);
    return;
  }

  DecimalDigits digs;
  char text[64];
  std::string big;
  if (shortest) {
    auto r = is32 ? std::to_chars(text, text + sizeof text, std::fabs(value32), std::chars_format::scientific)
                  : std::to_chars(text, text + sizeof text, a, std::chars_format::scientific);
    ReadScientific(std::string_view(text, static_cast<std::size_t>(r.ptr - text)), digs);
    switch (fmt) {
      case 'e':
      case 'E': prec = std::max(digs.nd - 1, 0); break;
      case 'f': prec = std::max(digs.nd - digs.dp, 0); break;
      default: prec = digs.nd; break;
    }
  } else {
    int digits = prec + 1;  // %e
    if (fmt == 'g' || fmt == 'G') {
      if (prec == 0) prec = 1;
      digits = prec;
    }
    // Digits past the 767th cannot be nonzero for any double, so the rest
    // are zeros that FmtE writes by itself.
    const int wanted = std::min(digits, 780);
    big.resize(static_cast<std::size_t>(wanted) + 16);
    auto r = std::to_chars(big.data(), big.data() + big.size(), a, std::chars_format::scientific, wanted - 1);
    ReadScientific(std::string_view(big.data(), static_cast<std::size_t>(r.ptr - big.data())), digs);
  }

  switch (fmt) {
    case 'e':
    case 'E': FmtE(out, neg, digs, prec, fmt); return;
    case 'f': FmtF(out, neg, digs, prec); return;
    default: break;
  }
  // %g: %e for large or small exponents, %f otherwise, trailing zeros dropped.
  int eprec = prec;
  if (eprec > digs.nd && digs.nd >= digs.dp) eprec = digs.nd;
  if (shortest) eprec = 6;
  const int e = digs.dp - 1;
  if (e < -4 || e >= eprec) {
    if (prec > digs.nd) prec = digs.nd;
    FmtE(out, neg, digs, prec - 1, static_cast<char>(fmt + 'e' - 'g'));
    return;
  }
  if (prec > digs.dp) prec = digs.nd;
  FmtF(out, neg, digs, std::max(prec - digs.dp, 0));
}

std::string FormatFloat(double value, char fmt, int prec, int bitsize) {
  std::string out;
  AppendFloat(out, value, fmt, prec, bitsize);
  return out;
}

}  // namespace platform::core
