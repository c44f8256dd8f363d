// Times as the age and time columns of the listings show them.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/time.h"
#include "veltrane-sdk/pkg/model/status.h"

namespace veltrane::command::internal::shared {

// Empty for no time or the zero time. Layout "ago" gives "3 days ago" or
// "5 seconds from now", an empty layout "3 days", any other layout the
// time formatted with it.
std::string FormatTime(const platform::core::Time* t, std::string_view layout);
// The same, measured from the given instant instead of the clock.
std::string FormatTime(const platform::core::Time* t, std::string_view layout, const platform::core::Time& now);

// How long ago the record was created: its created condition's last
// transition; empty when it has none.
std::string Age(const veltrane_sdk::model::Status& status);

}  // namespace veltrane::command::internal::shared
