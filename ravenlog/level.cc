/*
 * Adds level names of its own to the platform's logging, for both printing and parsing.
 * PrivateName holds the extra names; Init hooks it into the process-wide level namer, while
 * LevelName and ParseLevel consult the same names directly and leave other levels to the platform.
 */
#include "ravenlog/level.h"

#include <mutex>

#include "platform/core/ascii.h"
#include "platform/log/logger.h"
#include "platform/log/vars.h"

namespace ravenlog {
namespace {

std::string PrivateName(Level level) {
  // Level -2 gives -1 - (-2) = 1, so "v1"; level -9 gives "v8".
  if (level <= -2 && level >= -9) return "v" + std::to_string(-1 - level);
  if (level == kAnalytics) return "analytics";
  if (level == kUserInfo) return "userinfo";
  return {};
}

}  // namespace

void Init() {
  static std::once_flag once;
  // Runs once because a second pass would wrap the namer around itself and publish the variable
  // again.
  std::call_once(once, [] {
    platform::log::SetTimeFormat(platform::log::TimeFormat::kUnixMs);
    platform::log::LevelNameFunc previous = platform::log::LevelNamer();
    platform::log::SetLevelNamer([previous](Level level) {
      std::string name = PrivateName(level);
      return name.empty() ? previous(level) : name;
    });
    // Read when asked, so it follows the logger that start-up installs later.
    (void)platform::log::PublishVar(kLogLevelVar, [] {
      return platform::value::Value(platform::log::LevelName(platform::log::Global().GetLevel()));
    });
  });
}

// Falls back to the default names rather than the installed namer, so the result doesn't depend on
// Init.
std::string LevelName(Level level) {
  std::string name = PrivateName(level);
  return name.empty() ? platform::log::DefaultLevelName(level) : name;
}

core::Result<Level> ParseLevel(std::string_view text) {
  for (int l = -2; l >= -9; --l) {
    // Goes through PrivateName to stay its inverse, ignoring ASCII case: "V3" matches at -4.
    if (platform::core::EqualFoldAscii(text, PrivateName(static_cast<Level>(l)))) return static_cast<Level>(l);
  }
  if (platform::core::EqualFoldAscii(text, "analytics")) return kAnalytics;
  if (platform::core::EqualFoldAscii(text, "userinfo")) return kUserInfo;
  return platform::log::ParseLevel(text);
}

core::Status LevelValue::Set(std::string_view text) {
  auto level = ParseLevel(text);
  if (!level || *level == platform::log::kNoLevel) {
    return core::New("allowed values are trace, debug, info, warn, error");
  }
  // Reached only for an accepted level; a refused text leaves the earlier value in place.
  level_ = *level;
  return {};
}

}  // namespace ravenlog
