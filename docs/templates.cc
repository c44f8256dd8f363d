/*
 * Registers embedded files as named templates in a set: one function parses at once and returns
 * the first error, the other leaves the set a copy of the text and a failure handler. It also
 * derives a command's template file name from its command path.
 */
#include "docs/templates.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/defect.h"

namespace veltrane::docs {

platform::core::Status ParseTemplates(platform::tmpl::Template& set, std::span<const EmbeddedFile> files) {
  for (const EmbeddedFile& file : files) {
    if (!file.name.ends_with(".tmpl")) continue;
    if (platform::core::Status err = set.New(file.name).Parse(file.content))
      return platform::core::Wrap(err, "embedded template " + std::string(file.name));
  }
  return {};
}

void IncludeTemplates(platform::tmpl::Template& set, std::span<const EmbeddedFile> files) {
  for (const EmbeddedFile& file : files) {
    if (!file.name.ends_with(".tmpl")) continue;
    std::string name(file.name);
    // The handler can run after this loop has ended, so it captures its own copy of the name.
    set.New(name).ParseLater(std::string(file.content), [name](const platform::core::Error& err) {
      platform::core::Defect(platform::core::Wrap(err, "embedded template " + name).Message());
    });
  }
}

std::string TemplateName(const platform::cli::Command& cmd, std::string_view suffix) {
  std::string name = cmd.CommandPath();
  for (char& c : name)
    if (c == ' ') c = '_';
  name.append(suffix);
  name.append(".tmpl");
  return name;
}

}  // namespace veltrane::docs
