// The embedded template set: the help, example, environment and error
// templates that are built into the program, and the rule that names a
// command's help and example templates.
//
// The files docs/*.tmpl are turned into a C++ source when the program is
// built, so start-up parses them from memory and reads no file.
//
//   platform::tmpl::Template set("root");
//   IncludeTemplates(set);                         // stops the program on a broken file
//   TemplateName(get_workloads, "_help");          // "veltrane_get_workloads_help.tmpl"
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/cli/command.h"
#include "platform/core/error.h"
#include "platform/template/template.h"

namespace veltrane::docs {

// One file built into the program: its base name and its bytes.
struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

// The program's own template files, in name order (generated at build time).
std::span<const EmbeddedFile> EmbeddedFiles();

// Parses every file whose name ends in ".tmpl" into set, each as the
// template of its file name; the first failure names the file.
platform::core::Status ParseTemplates(platform::tmpl::Template& set, std::span<const EmbeddedFile> files);

// ParseTemplates over files, put off until the set is first used
// (Template::ParseLater), since most runs use none of them. A broken file
// is a defect of the program, not of its input: the program stops with an
// "Error:" line and status 2 when the set is first used.
void IncludeTemplates(platform::tmpl::Template& set, std::span<const EmbeddedFile> files = EmbeddedFiles());

// The command path with every blank as "_", then suffix and ".tmpl":
// veltrane get workloads with "_help" gives veltrane_get_workloads_help.tmpl.
std::string TemplateName(const platform::cli::Command& cmd, std::string_view suffix);

}  // namespace veltrane::docs
