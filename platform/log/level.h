// Log levels and their names.
//
// Levels are small signed numbers; an event passes a logger when its level
// is at or above both the logger's level and the process-wide gate. The
// function that names levels in the "level" key is process-wide and may be
// replaced once at start-up by a program that adds levels of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::log {

using Level = int8_t;

inline constexpr Level kTrace = -1;
inline constexpr Level kDebug = 0;
inline constexpr Level kInfo = 1;
inline constexpr Level kWarn = 2;
inline constexpr Level kError = 3;
inline constexpr Level kFatal = 4;
inline constexpr Level kPanic = 5;
inline constexpr Level kNoLevel = 6;
inline constexpr Level kDisabled = 7;

// "trace" .. "panic", "" for kNoLevel, "disabled", else the decimal number.
std::string DefaultLevelName(Level level);

// The name written under "level"; an empty name writes no "level" key.
using LevelNameFunc = std::function<std::string(Level)>;
LevelNameFunc LevelNamer();
// Set before any event is written; only read afterwards.
void SetLevelNamer(LevelNameFunc namer);
std::string LevelName(Level level);

// "trace" .. "disabled" in any case, "" (kNoLevel), or a decimal number in
// -128..127. Anything else gives kNoLevel with an error.
core::Result<Level> ParseLevel(std::string_view text);

// The process-wide gate: the lowest level any logger writes.
void SetGlobalLevel(Level level);
Level GlobalLevel();

}  // namespace platform::log
