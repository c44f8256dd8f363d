// Reference documentation of a command tree as Markdown: one page per
// command ("## root sub", the short text, Synopsis, the use line, Examples,
// Options, Options inherited from parent commands, SEE ALSO), written to a
// stream, to one file per command, or all pages onto one stream.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "platform/cli/command.h"
#include "platform/core/result.h"

namespace platform::cli {

// Turns a page name ("root_sub.md") into the link written in SEE ALSO.
using LinkHandler = std::function<std::string(const std::string&)>;
// Text written before a page, given its file path (or page name).
using FilePrepender = std::function<std::string(const std::string&)>;

// Whether a command gets a page of its own: available and not a help topic.
bool HasOwnPage(const Command& cmd);

core::Status GenMarkdown(Command& cmd, std::ostream& out);
core::Status GenMarkdownCustom(Command& cmd, std::ostream& out, const LinkHandler& link);
// One file per command in dir, named by the command path with blanks made
// "_" plus ".md"; children are written before their parent.
core::Status GenMarkdownTree(Command& cmd, const std::string& dir);
core::Status GenMarkdownTreeCustom(Command& cmd, const std::string& dir, const FilePrepender& prepend,
                                   const LinkHandler& link);
// Every page onto one stream, the command first and then its subcommands
// depth first in tree order, each page preceded by the prepender's text for
// its page name.
core::Status GenMarkdownSinglePage(Command& cmd, std::ostream& out, const FilePrepender& prepend,
                                   const LinkHandler& link);

// The date text of generated footers and headers ("2-Jan-2006" style for
// Markdown), for the current time.
std::string FooterDate();

}  // namespace platform::cli
