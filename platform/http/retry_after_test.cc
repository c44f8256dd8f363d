/*
 * Checks RetryAfterDelay against a fixed now, which gives each date row an exact delay, and then
 * against a date written by HttpDate, so that writer and reader must agree.
 */
#include "platform/http/retry_after.h"

#include <gtest/gtest.h>

#include "platform/http/wire.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

TEST(RetryAfterDelay, ReadsSecondsAndTheThreeDateForms) {
  // Sunday, 6 November 1994, 08:49:37 GMT, the example date of HTTP.
  const core::Time now = core::Time::Date(1994, 11, 6, 8, 49, 7);
  struct Case {
    std::string_view value;
    std::chrono::nanoseconds want;
  };
  // 18446744073709551616 is 2^64, which int64_t cannot hold, so it gives zero; 9223372036854775807
  // still fits but overflows as nanoseconds, so it gives the maximum. In "+-5" the plus is not
  // stripped before a minus, and the value does not read.
  const Case cases[] = {
      {"30", 30s},
      {"+30", 30s},
      {"0", 0s},
      {"-5", 0s},
      {"+-5", 0s},
      {"", 0s},
      {"soon", 0s},
      {"30s", 0s},
      {" 30", 0s},
      {"18446744073709551616", 0s},
      {"9223372036854775807", std::chrono::nanoseconds::max()},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 30s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 30s},
      {"Sun Nov  6 08:49:37 1994", 30s},
      // A date that has passed, or is now, asks for no wait.
      {"Sun, 06 Nov 1994 08:48:37 GMT", 0s},
      {"Sun, 06 Nov 1994 08:49:07 GMT", 0s},
      {"Fri, 31 Dec 9999 23:59:59 GMT", std::chrono::nanoseconds::max()},
      {"06 Nov 1994 08:49:37", 0s},
  };
  for (const Case& c : cases) EXPECT_EQ(RetryAfterDelay(c.value, now), c.want) << c.value;
}

TEST(RetryAfterDelay, ReadsTheDateThisProgramWrites) {
  // HTTP dates carry whole seconds. A fraction left in now would be lost in the written date, and
  // the delay would fall short of two minutes.
  const core::Time now = core::Time::Unix(core::Now().Unix());
  EXPECT_EQ(RetryAfterDelay(HttpDate(now + core::Duration(2min)), now), std::chrono::nanoseconds(2min));
}

}  // namespace
}  // namespace platform::http
