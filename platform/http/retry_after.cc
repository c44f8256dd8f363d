#include "platform/http/retry_after.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/http/wire.h"

namespace platform::http {

std::chrono::nanoseconds RetryAfterDelay(std::string_view value, const core::Time& now) {
  using std::chrono::nanoseconds;
  std::string_view digits = value;
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (!digits.empty() && end == digits.data() + digits.size()) {
    // Past 64 bits the number does not read, and asks for nothing.
    if (ec != std::errc() || seconds <= 0) return nanoseconds(0);
    constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
    if (seconds > kMaxSeconds) return nanoseconds::max();
    return std::chrono::seconds(seconds);
  }
  auto when = ParseHttpDate(value);
  if (!when) return nanoseconds(0);
  // Sub saturates, so a date centuries ahead is the longest wait.
  core::Duration delay = when->Sub(now);
  return delay > core::Duration(0) ? nanoseconds(delay) : nanoseconds(0);
}

}  // namespace platform::http
