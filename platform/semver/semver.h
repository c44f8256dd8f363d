// Semantic versions written with a leading "v", compared by the precedence
// of Semantic Versioning 2.0.0, as Go's module tooling reads them: the
// short forms vMAJOR and vMAJOR.MINOR stand for vMAJOR.0.0 and
// vMAJOR.MINOR.0 (and take no pre-release or build part), and build
// metadata does not count. Release checks sort release names with it.
#pragma once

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

}  // namespace platform::semver
