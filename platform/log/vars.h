// Named diagnostic values a process publishes about itself.
//
// A variable is a name and a function that gives its current value each
// time it is read, so it always reflects the process's state at that moment
// (a logger's level, a counter). Variables are published once, usually at
// start-up, and live until the process ends; reading is safe from any
// thread.
//
//   PublishVar("log-level", [] { return value::Value(CurrentLevelName()); });
//   std::optional<value::Value> v = ReadVar("log-level");
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::log {

using VarFunc = std::function<value::Value()>;

// Fails when the name is empty or already published: two parts of a
// program claiming one name is a defect, and the first keeps it.
core::Status PublishVar(std::string_view name, VarFunc read);

// The variable's current value; nothing when no variable has that name.
std::optional<value::Value> ReadVar(std::string_view name);

}  // namespace platform::log
