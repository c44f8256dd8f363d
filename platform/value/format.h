// Values as operands of Go-compatible formatting (platform/core/format.h):
// %v prints lists as [a b], maps as map[k:v] with sorted keys, records as
// {a b} (&{a b} when held mutably, {Name:a} under %+v) or through their
// String method, times and number texts as Go prints time.Time and
// json.Number; %T prints GoTypeName.
//
//   std::string t = SprintfValues("%d items", {Value(3)});
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/core/format.h"
#include "platform/core/time.h"
#include "platform/value/value.h"

namespace platform::value {

// Go's time.Time and ours, both ways; the zone keeps its offset and name.
core::Time ToCoreTime(const TimeValue& t);
TimeValue FromCoreTime(const core::Time& t);

// fmt.Sprint / Sprintf / Sprintln over values.
std::string SprintValues(std::span<const Value> values);
std::string SprintlnValues(std::span<const Value> values);
std::string SprintfValues(std::string_view format, std::span<const Value> values);

}  // namespace platform::value
