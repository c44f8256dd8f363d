// The hidden `documentation` command: the reference of the whole command
// tree as Markdown pages, one Markdown page for a Hugo site, YAML documents
// or manual pages, written into a directory or onto standard output.
#pragma once

#include <memory>
#include <ostream>

#include "platform/cli/command.h"
#include "platform/cli/doc_markdown.h"
#include "platform/core/error.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewDocumentationCommand();

// Every page of cmd and its subcommands onto out: the prepender's text for
// each page name ("root_sub.md"), then the page. Markdown links point at
// the headings of the same page ("#root-sub"), handed through link.
platform::core::Status GenMarkdownSinglePageCustom(platform::cli::Command& cmd, std::ostream& out,
                                                   const platform::cli::FilePrepender& prepend,
                                                   const platform::cli::LinkHandler& link);
// The same walk with YAML documents; link is used as it is.
platform::core::Status GenYamlSinglePageCustom(platform::cli::Command& cmd, std::ostream& out,
                                               const platform::cli::FilePrepender& prepend,
                                               const platform::cli::LinkHandler& link);

}  // namespace veltrane::command
