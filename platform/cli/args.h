// Argument rules for commands, with the messages users of the Kubernetes
// tools know ("accepts 1 arg(s), received 2").
#pragma once

#include <vector>

#include "platform/cli/command.h"

namespace platform::cli {

// Refuses any argument: `unknown command "x" for "root sub"`.
PositionalArgs NoArgs();
// Accepts anything.
PositionalArgs ArbitraryArgs();
// Refuses arguments outside the command's valid_args (descriptions after a
// tab are ignored): `invalid argument "x" for "root sub"`, with suggestions.
PositionalArgs OnlyValidArgs();
PositionalArgs MinimumNArgs(int n);
PositionalArgs MaximumNArgs(int n);
PositionalArgs ExactArgs(int n);
PositionalArgs RangeArgs(int min, int max);
// Every rule must accept, checked in order; the first refusal is returned.
PositionalArgs MatchAll(std::vector<PositionalArgs> rules);

// The rule of a command without one: a leaf takes any argument; the root
// refuses an argument that names no subcommand, with suggestions.
core::Status LegacyArgs(const Command& cmd, const std::vector<std::string>& args);
// "\n\nDid you mean this?\n\tname\n" for the command's suggestions for arg,
// or empty.
std::string SuggestionsText(const Command& cmd, std::string_view arg);
// `unknown command "arg" for "path"` and the suggestions text, the names
// quoted as Go's %q quotes them (a tab inside shows as \t).
core::Error UnknownCommandError(const Command& cmd, std::string_view arg);

}  // namespace platform::cli
