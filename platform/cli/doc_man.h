// Reference documentation of a command tree as manual pages (troff with the
// man macros): NAME, SYNOPSIS, DESCRIPTION, OPTIONS, OPTIONS INHERITED FROM
// PARENT COMMANDS, EXAMPLE, SEE ALSO and, unless switched off, HISTORY.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "platform/cli/command.h"
#include "platform/core/result.h"

namespace platform::cli {

// The page header (.TH). Empty fields take defaults: the title is the
// command path in upper case joined by "-", the section "1", the date now
// (written as 2006-01-02, the form both man formatters read).
struct ManHeader {
  std::string title;
  std::string section;
  std::optional<std::chrono::system_clock::time_point> date;
  std::string source;
  std::string manual;
};

core::Status GenMan(Command& cmd, const ManHeader& header, std::ostream& out);
// One page per command in dir, named by the command path joined by "-",
// a point and the section ("root-get-pods.1"); children first.
core::Status GenManTree(Command& cmd, const ManHeader& header, const std::string& dir);

// Text made safe for a troff line: backslashes doubled as "\e", and a
// leading point or quote (which troff reads as a request) guarded.
std::string TroffEscape(std::string_view text);

}  // namespace platform::cli
