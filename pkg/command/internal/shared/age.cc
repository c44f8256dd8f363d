/*
 * Turns a time into listing text, either relative to an instant or through a layout. Age takes the
 * created condition's time and, like the two-argument FormatTime, ends in the three-argument form,
 * the one place where the text is chosen.
 */
#include "pkg/command/internal/shared/age.h"

#include <chrono>

#include "platform/text/relative_time.h"
#include "platform/value/format.h"
#include "veltrane-sdk/pkg/model/common.h"

namespace veltrane::command::internal::shared {

namespace core = platform::core;

std::string FormatTime(const core::Time* t, std::string_view layout, const core::Time& now) {
  if (!t || t->IsZero()) return {};
  const std::chrono::nanoseconds elapsed = now.Sub(*t);
  if (layout == "ago") {
    // The sign picks the suffix and only the magnitude is worded: a time five seconds ahead has
    // elapsed -5 s and reads "5 seconds from now".
    return platform::text::RelativeTime(elapsed < std::chrono::nanoseconds(0) ? -elapsed : elapsed,
                                        elapsed < std::chrono::nanoseconds(0) ? "from now" : "ago");
  }
  if (!layout.empty()) return t->Format(layout);
  return platform::text::RelativeTime(elapsed, "");
}

std::string FormatTime(const core::Time* t, std::string_view layout) { return FormatTime(t, layout, core::Now()); }

std::string Age(const veltrane_sdk::model::Status& status) {
  const core::Time created = platform::value::ToCoreTime(
      status.LastTransition(veltrane_sdk::model::ProductName(veltrane_sdk::model::condition::kCreated)));
  return FormatTime(&created, "");
}

}  // namespace veltrane::command::internal::shared
