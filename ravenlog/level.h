// The program's log levels: the logger's own, finer levels below trace, and
// two private levels above disabled.
#pragma once

#include <string>
#include <string_view>

#include "platform/cli/flag_value.h"
#include "platform/core/result.h"
#include "platform/log/level.h"

namespace ravenlog {

namespace core = platform::core;
using Level = platform::log::Level;

inline constexpr Level kAnalytics = 80;
// Events meant for the user's own record only; withheld from the main
// destination.
inline constexpr Level kUserInfo = 90;

// The diagnostic variable (platform/log/vars.h) whose value is the name of
// the process-wide logger's current level.
inline constexpr std::string_view kLogLevelVar = "log-level";

// Makes the process-wide logging settings: Unix-millisecond times, the level
// names below and the kLogLevelVar variable. Idempotent; the program's
// start-up step calls it before the first logger is built.
void Init();

// "v1" for -2 up to "v8" for -9, "analytics", "userinfo", else the logger's
// own names.
std::string LevelName(Level level);

// The fine and private names in any case, then the logger's parser. Fails
// (meaning: no level) on anything else.
core::Result<Level> ParseLevel(std::string_view text);

// A level as a command-line flag value.
class LevelValue final : public platform::cli::Value {
 public:
  explicit LevelValue(Level level = platform::log::kNoLevel) : level_(level) {}
  std::string String() const override { return LevelName(level_); }
  core::Status Set(std::string_view text) override;
  std::string Type() const override { return "level"; }
  Level level() const { return level_; }

 private:
  Level level_;
};

}  // namespace ravenlog
