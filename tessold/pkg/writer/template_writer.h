// The template formats: a text template run once per resource, or once
// over the list wrapped in one List document; the name format and the
// aligned columns are templates too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kyaml/kio.h"
#include "platform/template/template.h"
#include "platform/text/output.h"

namespace tessold::writer {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;
namespace tmpl = platform::tmpl;

struct TemplateWriter {
  text::WriteFunc writer;
  // Called once the template has run, when the output buffers (aligned columns).
  std::function<core::Status()> flush;
  std::string template_text;
  // The set whose named templates and functions the template sees; without
  // one, a set with only "upper" and "lower".
  std::optional<tmpl::Template> root_template;
  std::string wrapping_kind;
  std::string wrapping_api_version;

  core::Status Write(const kyaml::Nodes& nodes) const;
};

// The template of the name format.
inline constexpr std::string_view kNameTemplate = "{{ lower .kind }}/{{ .metadata.name }}\n";

// Headers and column specifications of a columns or csv argument:
// "NAME:.metadata.name,kind" gives the headers NAME and KIND.
struct Columns {
  std::vector<std::string> headers;
  std::vector<std::string> specs;
};
Columns SplitColumns(std::string_view argument);

// The template of the columns format for an argument.
std::string ColumnsTemplate(const Columns& columns);

}  // namespace tessold::writer
