#include "platform/value/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::value {
namespace {

// The shortest digits that read back as f, and the decimal exponent of the
// first digit (f = 0.d1d2d3... * 10^(exp+1)).
struct Digits {
  char digits[32];
  int count = 0;
  int exp = 0;
  bool negative = false;
};

Digits Shortest(double f, int bits) {
  Digits d;
  d.negative = std::signbit(f);
  char buf[64];
  std::to_chars_result r = bits == 32
                               ? std::to_chars(buf, buf + sizeof(buf), std::fabs(static_cast<float>(f)),
                                               std::chars_format::scientific)
                               : std::to_chars(buf, buf + sizeof(buf), std::fabs(f), std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  for (; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
  }
  if (p < end) d.exp = std::atoi(std::string(p + 1, end).c_str());
  // Trailing zeros carry no information ("0e+00" stays one zero digit).
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

void AppendExp(std::string& out, const Digits& d, bool short_negative) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  out += 'e';
  int e = d.exp;
  out += e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  if (e < 10 && !(short_negative && d.exp < 0)) out += '0';
  out += std::to_string(e);
}

void AppendPlain(std::string& out, const Digits& d) {
  if (d.negative) out += '-';
  int point = d.exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out.append(d.digits, static_cast<size_t>(d.count));
    return;
  }
  if (d.count <= point) {
    out.append(d.digits, static_cast<size_t>(d.count));
    out.append(static_cast<size_t>(point - d.count), '0');
    return;
  }
  out.append(d.digits, static_cast<size_t>(point));
  out += '.';
  out.append(d.digits + point, static_cast<size_t>(d.count - point));
}

bool AppendSpecial(std::string& out, double f) {
  if (std::isnan(f)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(f)) {
    out += f < 0 ? "-Inf" : "+Inf";
    return true;
  }
  return false;
}

}  // namespace

void AppendFloatG(std::string& out, double f, int bits) {
  if (AppendSpecial(out, f)) return;
  Digits d = Shortest(f, bits);
  if (f == 0) d.exp = 0;
  if (d.exp < -4 || d.exp >= 6) {
    AppendExp(out, d, false);
  } else {
    AppendPlain(out, d);
  }
}

void AppendFloatJson(std::string& out, double f, int bits) {
  if (AppendSpecial(out, f)) return;
  Digits d = Shortest(f, bits);
  double a = std::fabs(f);
  bool exp_form = false;
  if (a != 0) {
    if (bits == 32) {
      float af = static_cast<float>(a);
      exp_form = af < 1e-6f || af >= 1e21f;
    } else {
      exp_form = a < 1e-6 || a >= 1e21;
    }
  }
  if (f == 0) d.exp = 0;
  if (exp_form) {
    AppendExp(out, d, true);
  } else {
    AppendPlain(out, d);
  }
}

}  // namespace platform::value
