/*
 * Picks a layout letter for a float, lets core::AppendFloat write the shortest digits, and trims
 * the exponent for JSON.
 */
#include "platform/value/float_text.h"

#include <cmath>

#include "platform/core/format_float.h"

namespace platform::value {

void AppendFloatG(std::string& out, double f, int bits) { core::AppendFloat(out, f, 'g', -1, bits); }

void AppendFloatJson(std::string& out, double f, int bits) {
  double a = std::fabs(f);
  bool exp_form = false;
  if (a != 0 && std::isfinite(a)) {
    if (bits == 32) {
      // Compared as float: 1e-6f widened to double is about 9.99999997e-07, below 1e-6, and would
      // switch to exponent form.
      float af = static_cast<float>(a);
      exp_form = af < 1e-6f || af >= 1e21f;
    } else {
      exp_form = a < 1e-6 || a >= 1e21;
    }
  }
  size_t start = out.size();
  core::AppendFloat(out, f, exp_form ? 'e' : 'f', -1, bits);
  // Go's writer shortens a one-digit negative exponent: 1e-07 becomes 1e-7.
  size_t n = out.size() - start;
  if (exp_form && n >= 4 && out[out.size() - 4] == 'e' && out[out.size() - 3] == '-' && out[out.size() - 2] == '0') {
    out.erase(out.size() - 2, 1);
  }
}

}  // namespace platform::value
