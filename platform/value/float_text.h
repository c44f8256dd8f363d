// Shortest round-trip float text in Go's layouts, both over
// core::AppendFloat. The writers and the printer need them: %v uses
// strconv's 'g' form, encoding/json its own switch between plain and
// exponent form.
#pragma once

#include <string>

namespace platform::value {

// strconv.FormatFloat(f, 'g', -1, bits), which %v prints: exponent form
// when the decimal exponent is below -4 or at least 6 (1e+06, 123456,
// 1e-05), "NaN", "+Inf" and "-Inf".
void AppendFloatG(std::string& out, double f, int bits);

// encoding/json's float text: plain digits unless |f| < 1e-6 or >= 1e21,
// then exponent form with a one-digit negative exponent kept short
// (1e-7, 1e+21). NaN and infinities are the caller's to refuse.
void AppendFloatJson(std::string& out, double f, int bits);

}  // namespace platform::value
