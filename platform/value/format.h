// Values as operands of Go-compatible formatting (platform/core/format.h):
// %v prints lists as [a b], maps as map[k:v] with sorted keys, records as
// {a b} (&{a b} when held mutably, {Name:a} under %+v) or through their
// String method, times and number texts as Go prints time.Time and
// json.Number; %T prints GoTypeName.
//
//   FormatArgs args(values);
//   std::string s = core::Sprintf("%v and %T", args.args());
//   std::string t = SprintfValues("%d items", {Value(3)});
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/format.h"
#include "platform/core/time.h"
#include "platform/value/value.h"

namespace platform::value {

// Go's time.Time and ours, both ways; the zone keeps its offset and name.
core::Time ToCoreTime(const TimeValue& t);
TimeValue FromCoreTime(const core::Time& t);

class ValueFormattable;

// Keeps alive the adapters that the FormatArgs of one call point to.
class FormatArgs {
 public:
  explicit FormatArgs(std::span<const Value> values);
  std::span<const core::FormatArg> args() const { return args_; }

  // One more operand, e.g. to build a list by hand.
  const core::FormatArg& Add(const Value& v);

 private:
  friend class ValueFormattable;
  FormatArgs() = default;
  // depth counts the lists, maps and records v sits inside.
  const core::FormatArg& Add(const Value& v, int depth);

  std::deque<std::unique_ptr<core::Formattable>> keep_;
  std::deque<core::Time> times_;
  std::vector<core::FormatArg> args_;
};

// fmt.Sprint / Sprintf / Sprintln over values.
std::string SprintValues(std::span<const Value> values);
std::string SprintlnValues(std::span<const Value> values);
std::string SprintfValues(std::string_view format, std::span<const Value> values);

}  // namespace platform::value
