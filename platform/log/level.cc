/*
 * Keeps the two process-wide level settings, the gate and the naming function, and converts
 * between levels and text. The gate is atomic and may change while other threads log; the naming
 * function has no lock.
 */
#include "platform/log/level.h"

#include <atomic>
#include <charconv>
#include <mutex>

#include "platform/core/ascii.h"
#include "platform/core/format.h"

namespace platform::log {
namespace {

std::atomic<Level> g_global_level{kTrace};

// A function-local static is built on first use, so loggers that run during static initialisation
// find a namer.
LevelNameFunc& Namer() {
  static LevelNameFunc namer = DefaultLevelName;
  return namer;
}

}  // namespace

std::string DefaultLevelName(Level level) {
  switch (level) {
    case kTrace: return "trace";
    case kDebug: return "debug";
    case kInfo: return "info";
    case kWarn: return "warn";
    case kError: return "error";
    case kFatal: return "fatal";
    case kPanic: return "panic";
    case kNoLevel: return "";
    case kDisabled: return "disabled";
    default: return std::to_string(static_cast<int>(level));
  }
}

LevelNameFunc LevelNamer() { return Namer(); }
// A null function restores the default, so LevelName can call the namer without a check.
void SetLevelNamer(LevelNameFunc namer) { Namer() = namer ? std::move(namer) : LevelNameFunc(DefaultLevelName); }
std::string LevelName(Level level) { return Namer()(level); }

// Matches the built-in names only; names from a replaced namer are not consulted.
core::Result<Level> ParseLevel(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", kTrace}, {"debug", kDebug}, {"info", kInfo}, {"warn", kWarn},        {"error", kError},
      {"fatal", kFatal}, {"panic", kPanic}, {"", kNoLevel},  {"disabled", kDisabled}};
  for (const auto& [name, level] : kNames) {
    if (platform::core::EqualFoldAscii(text, name)) return level;
  }
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Parsing into an int lets the range be checked before the narrowing cast: "128" is refused here
  // rather than wrapping to -128. Trailing characters, as in "12x", fail too.
  if (ec == std::errc() && end == text.data() + text.size() && n >= -128 && n <= 127) {
    return static_cast<Level>(n);
  }
  return core::Fail(core::Sprintf("unknown level string: %q, defaulting to no level", text));
}

void SetGlobalLevel(Level level) { g_global_level.store(level, std::memory_order_relaxed); }
Level GlobalLevel() { return g_global_level.load(std::memory_order_relaxed); }

}  // namespace platform::log
