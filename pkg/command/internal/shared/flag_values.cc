/*
 * Parses and checks flag text before it reaches the bound value. Both Set methods return an empty
 * status on success and write only after the text was accepted, so a refused value leaves the old
 * one in place.
 */
#include "pkg/command/internal/shared/flag_values.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/core/ascii.h"
#include "platform/core/format.h"

namespace veltrane::command::internal::shared {

namespace core = platform::core;

core::Status LabelSelectorValue::Set(std::string_view text) {
  if (auto parsed = platform::kube::ParseSelector(text); !parsed) return parsed.error();
  return wrapped_->Set(text);
}

// Parses the wrapped text anew on each call, so the result follows the latest accepted value.
std::optional<platform::kube::Selector> LabelSelectorValue::Selector() const {
  std::string text = wrapped_->String();
  if (text.empty()) return std::nullopt;
  auto parsed = platform::kube::ParseSelector(text);
  if (!parsed) return std::nullopt;
  return *std::move(parsed);
}

namespace {

// Go's strconv.ParseInt(text, 10, 64): an optional sign, then digits only.
std::optional<int64_t> ParseSeconds(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Checking after one sign is removed refuses "+-5", which would otherwise pass once the plus is
  // dropped below.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // std::from_chars reads a minus but no plus, so "+60" is handed over as "60".
  if (text[0] == '+') text.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A number beyond 64 bits is refused here through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

constexpr std::array<std::string_view, 7> kLayouts = {
    core::kRFC3339, core::kANSIC, core::kUnixDate, core::kRFC1123, core::kStamp, core::kDateTime, core::kDateOnly,
};

}  // namespace

core::Status TimeValue::Set(std::string_view text) {
  if (text.empty() || core::EqualFoldAscii(text, "now")) {
    *target_ = core::Now();
    return {};
  }
  if (auto seconds = ParseSeconds(text)) {
    *target_ = *seconds == 0 ? core::Time() : core::Time::Unix(*seconds);
    return {};
  }
  // The first layout that parses wins.
  for (std::string_view layout : kLayouts) {
    if (auto t = core::Parse(layout, text)) {
      *target_ = *t;
      return {};
    }
  }
  return core::New(core::Sprintf("cannot parse date %q", text));
}

std::string TimeValue::String() const {
  if (target_->IsZero()) return "\"\"";
  if (target_->UnixMilli() == core::Now().UnixMilli()) return "\"now\"";
  return target_->Format(core::kRFC3339);
}

}  // namespace veltrane::command::internal::shared
