#include "platform/text/ordinal.h"

namespace platform::text {

std::string Ordinal(int64_t n) {
  // The last two digits decide; taken from the magnitude without negating,
  // which would overflow for the most negative number.
  const int64_t last_two = n % 100 < 0 ? -(n % 100) : n % 100;
  const char* suffix = "th";
  if (last_two < 11 || last_two > 13) {
    switch (last_two % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return std::to_string(n) + suffix;
}

}  // namespace platform::text
