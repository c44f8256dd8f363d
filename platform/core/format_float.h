// Go's strconv.FormatFloat: the shortest text that reads back as the same
// float, or a given precision, in the forms %e %f %g %b %x.
//
// Messages, the JSON writer and templates print numbers through it so that
// they read exactly like Go's (1e+06, 1.5e-07, +Inf, float32(0.1) as 0.1).
#pragma once

#include <string>

namespace platform::core {

// fmt is one of 'e' 'E' 'f' 'g' 'G' 'b' 'x' 'X'; prec -1 gives the shortest
// text that reads back as the same number of the given bit size (32 or 64).
std::string FormatFloat(double value, char fmt, int prec, int bitsize);
// The same, appended to out.
void AppendFloat(std::string& out, double value, char fmt, int prec, int bitsize);

}  // namespace platform::core
