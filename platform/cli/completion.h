// Shell completion: the scripts that bash, zsh, fish and PowerShell load,
// and the hidden "__complete" command they call. The program answers with
// one candidate per line ("value\tdescription"), then ":<directive>"; a
// note for people debugging goes to the error stream.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/cli/command.h"

namespace platform::cli {

inline constexpr std::string_view kShellCompRequestCmd = "__complete";
inline constexpr std::string_view kShellCompNoDescRequestCmd = "__completeNoDesc";

// "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp", as the
// protocol's closing note names the bits.
std::string DirectiveText(ShellCompDirective directive);

// A completion function that offers nothing and no file names.
Completions NoFileCompletions(Command&, const std::vector<std::string>&, std::string_view);

// Writes the completion script for shell ("bash", "zsh", "fish",
// "powershell") of the program whose root is root; with descriptions off the
// script asks for candidates without them. A program name that a shell
// would read as syntax (blanks, quotes, ";", "$", ...) is refused.
core::Status GenCompletionScript(const Command& root, std::string_view shell, bool descriptions, std::ostream& out);

}  // namespace platform::cli
