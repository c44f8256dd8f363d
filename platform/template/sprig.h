// The general-purpose template function library that Go template users
// know (sprig's text variant): strings, lists, dictionaries, math,
// defaults, JSON, encodings, hashes, UUIDs, semantic versions, dates,
// type tests, paths, regular expressions (RE2) and the environment, with
// the same names, argument orders, results and error texts.
//
//   Template t("t");
//   t.Funcs(SprigFunctions());
//
// Left out, on purpose (see kOmittedFunctions in sprig.cc): functions that
// generate keys, certificates or passwords, encrypt, or look names up on
// the network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/time.h"
#include "platform/template/function.h"

namespace platform::tmpl {

// The outside world the library touches, replaceable in tests.
struct SprigOptions {
  // Uniform 64-bit random numbers (randAlpha, shuffle, uuidv4, randInt);
  // default: a generator seeded from std::random_device.
  std::function<uint64_t()> random;
  // The current time (now, ago, date defaults); default: core::Now.
  std::function<core::Time()> now;
  // An environment variable (env, expandenv); default: the process's.
  std::function<std::optional<std::string>(std::string_view)> getenv;
};

FuncMap SprigFunctions(SprigOptions options = {});

// The names of sprig functions this library does not provide, each with
// the reason.
struct OmittedFunction {
  std::string_view name;
  std::string_view reason;
};
std::span<const OmittedFunction> OmittedSprigFunctions();

}  // namespace platform::tmpl
