// English ordinal numbers: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st.
#pragma once

#include <cstdint>
#include <string>

namespace platform::text {

// n followed by its English ordinal suffix; a negative number takes the
// suffix of its magnitude ("-1st").
std::string Ordinal(int64_t n);

}  // namespace platform::text
