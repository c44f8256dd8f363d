// Semantic versions written with a leading "v", compared by the precedence
// of Semantic Versioning 2.0.0, as Go's module tooling reads them: the
// short forms vMAJOR and vMAJOR.MINOR stand for vMAJOR.0.0 and
// vMAJOR.MINOR.0 (and take no pre-release or build part), and build
// metadata does not count. Release checks sort release names with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::semver {

bool IsValid(std::string_view v);

// -1, 0 or 1 as v is lower than, equal to or higher than w. A text that is
// no valid version is lower than every version and equal to any other
// invalid text.
int Compare(std::string_view v, std::string_view w);

// The pre-release part with its "-" ("-rc.1"), or "" when there is none or
// v is not valid.
std::string Prerelease(std::string_view v);

// A version as loosely as programs print their own: an optional leading
// "v", the minor and patch numbers optional ("3", "3.1"), a pre-release
// ("-rc.1") and build part ("+abc") allowed after any of those forms, and
// numbers with leading zeros taken as they read.
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string prerelease;  // without its "-"
  std::string build;       // without its "+"
};
// The version, or nothing for a text that is none ("dev", "3.x", "").
std::optional<Version> ParseTolerant(std::string_view v);

}  // namespace platform::semver
