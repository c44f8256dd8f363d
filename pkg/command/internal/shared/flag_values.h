// Flag values of the resource commands: a label selector checked as it is
// parsed, and a point in time given in one of the usual forms.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cli/flag_value.h"
#include "platform/core/result.h"
#include "platform/core/time.h"
#include "platform/kube/labels.h"

namespace veltrane::command::internal::shared {

// Wraps the text value of --selector so that a selector that does not
// parse is refused on the command line instead of by the service.
class LabelSelectorValue final : public platform::cli::Value {
 public:
  explicit LabelSelectorValue(std::unique_ptr<platform::cli::Value> wrapped) : wrapped_(std::move(wrapped)) {}

  std::string String() const override { return wrapped_->String(); }
  std::string Type() const override { return wrapped_->Type(); }
  // Leaves the value as it was when the text is no label selector.
  platform::core::Status Set(std::string_view text) override;

  // No selector for empty text; the text was validated when set.
  std::optional<platform::kube::Selector> Selector() const;

 private:
  std::unique_ptr<platform::cli::Value> wrapped_;
};

// A point in time; the zero time means none. Reads "now" (or nothing),
// Unix seconds, RFC 3339 and the other common date layouts.
class TimeValue final : public platform::cli::Value {
 public:
  explicit TimeValue(platform::core::Time* target) : target_(target) {}

  std::string String() const override;
  std::string Type() const override { return "time"; }
  platform::core::Status Set(std::string_view text) override;

 private:
  platform::core::Time* target_;
};

}  // namespace veltrane::command::internal::shared
