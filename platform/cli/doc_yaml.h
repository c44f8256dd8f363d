// Reference documentation of a command tree as YAML documents: name,
// synopsis, description, usage, options and inherited_options (name,
// shorthand, default_value, usage), example and see_also, quoted the way
// Go's YAML encoder quotes them.
#pragma once

#include <ostream>
#include <string>

#include "platform/cli/command.h"
#include "platform/cli/doc_markdown.h"
#include "platform/core/result.h"

namespace platform::cli {

core::Status GenYaml(Command& cmd, std::ostream& out);
core::Status GenYamlCustom(Command& cmd, std::ostream& out, const LinkHandler& link);
// One file per command in dir ("root_sub.yaml"), children first.
core::Status GenYamlTree(Command& cmd, const std::string& dir);
core::Status GenYamlTreeCustom(Command& cmd, const std::string& dir, const FilePrepender& prepend,
                               const LinkHandler& link);

// A string as a YAML scalar value after "key: " in a block indented by
// indent (0 at the top, 4 inside a list item):
// plain where that reads back as the same string, else quoted, and a
// literal block for text with line breaks.
std::string YamlScalar(std::string_view s, int indent);

}  // namespace platform::cli
