// Quoting of values and checking of variable names for text that a shell
// will read back, as in `eval "$(tool -o env)"` or `tool -o env | source`.
// Single quotes are the one quoting in which neither POSIX shells nor fish
// expand anything ($, backquotes, backslashes), so a quoted value can never
// run a command.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::text {

enum class ShellSyntax {
  kPosix,  // sh, bash, zsh, ksh, dash: 'it'\''s'
  kFish,   // fish: 'it\'s', backslash written as \\ .
};

// The syntax of a shell named by its program name ("fish", "bash", a path
// such as "/usr/bin/fish"); fish is matched case-insensitively, every other
// name is taken for a POSIX shell.
ShellSyntax ShellSyntaxFor(std::string_view shell);

// Whether name is usable as a shell variable name: [A-Za-z_][A-Za-z0-9_]*.
bool IsShellVariableName(std::string_view name);

// An error naming the variable when IsShellVariableName does not hold.
core::Status CheckShellVariableName(std::string_view name);

// value in single quotes for the given shell; the empty value is ''.
std::string ShellQuote(std::string_view value, ShellSyntax syntax);

}  // namespace platform::text
