/*
 * Sorts a scan's errors into those that end a step normally and those that ask for a delay.
 */
#include "veltrane-sdk/pkg/api/scan.h"

namespace veltrane_sdk::api {

namespace core = platform::core;

bool IterationConfiguration::Ignore(const core::Error& err) const {
  if (!err) return false;
  if (core::Is(err, ErrNoMorePages)) return true;
  // Any other status is a failure, whatever the setting.
  if (auto status = core::StatusCode(err)) return *status == 404 && ignore_not_found;
  return false;
}

std::chrono::nanoseconds IterationConfiguration::RetryAfter(const core::Error& err) const {
  auto status = core::StatusCode(err);
  if (!status || *status != 429) return {};
  auto delay = core::RetryAfter(err);
  // A 429 without a delay gives 0, like other errors.
  return delay ? *delay : std::chrono::nanoseconds(0);
}

}  // namespace veltrane_sdk::api
