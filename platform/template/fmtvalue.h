// Dynamic values as operands of Go's fmt: printf, print and println in
// templates hand their arguments to platform::core's formatter this way.
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/format.h"
#include "platform/value/value.h"

namespace platform::tmpl {

// Keeps the adapters that FormatArgs point to alive for one call.
class FormatArgs {
 public:
  explicit FormatArgs(std::span<const value::Value> values);
  std::span<const core::FormatArg> args() const { return args_; }

 private:
  std::deque<std::unique_ptr<core::Formattable>> keep_;
  std::vector<core::FormatArg> args_;
};

// One operand; adapters it needs are added to keep.
core::FormatArg ToFormatArg(const value::Value& v,
                            std::deque<std::unique_ptr<core::Formattable>>& keep);

// fmt.Sprint / Sprintf / Sprintln over values.
std::string SprintValues(std::span<const value::Value> values);
std::string SprintlnValues(std::span<const value::Value> values);
std::string SprintfValues(std::string_view format, std::span<const value::Value> values);

}  // namespace platform::tmpl
