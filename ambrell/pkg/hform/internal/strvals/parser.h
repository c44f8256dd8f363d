// The key-path syntax that carries nested values through flat form fields:
// "name=42,b.c=true,list[2]=x,tags={a,b}" builds a tree of maps and lists.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace ambrell::hform::internal::strvals {

// Largest list index accepted, and deepest map nesting of one key path.
inline constexpr int64_t kMaxIndex = 65536;
inline constexpr int kMaxNestedNameLevel = 30;

// Parses the assignments in text into dest, typing values: booleans, null,
// and integers without a leading zero; everything else stays text. What
// dest held stays unless an assignment replaces it, and entries stored
// before a failure are kept.
platform::core::Status ParseInto(std::string_view text, platform::value::Map& dest);

// As ParseInto, with every value kept as text.
platform::core::Status ParseIntoString(std::string_view text, platform::value::Map& dest);

}  // namespace ambrell::hform::internal::strvals
