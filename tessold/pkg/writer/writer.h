// The resource writer: a list of resource nodes written to an output in the
// format a user names with an output flag: "yaml" (the default), "json",
// "ndjson", "name", "template=TEXT" (or a bare "{{...}}" text),
// "columns=SPEC", "csv=SPEC" or "env[=PATTERN]". Commands build one from
// their output flag; the in-place rewriting of manifest files builds one per
// file.
//
//   Writer w{.format = "json", .writer = platform::text::ToString(&out)};
//   if (auto err = w.Write(nodes)) return err;
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/kyaml/kio.h"
#include "platform/template/template.h"
#include "platform/text/output.h"
#include "tessold/pkg/writer/csv_writer.h"
#include "tessold/pkg/writer/env_writer.h"
#include "tessold/pkg/writer/json_writer.h"
#include "tessold/pkg/writer/template_writer.h"
#include "tessold/pkg/writer/yaml_writer.h"

namespace tessold::writer {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;
namespace tmpl = platform::tmpl;

// The format writer a Writer chose for its format.
using FormatWriter = std::variant<YAMLWriter, JSONWriter, TemplateWriter, CSVWriter, EnvWriter>;

// Changes the settings of the chosen format writer before it writes.
using WriterOption = std::function<void(FormatWriter&)>;

struct Writer {
  // A format name, optionally "=" and its argument, or a whole template.
  std::string format;
  text::WriteFunc writer;
  // Keep the readers' index annotations (yaml, json, ndjson).
  bool keep_reader_annotations = false;
  // Annotation keys removed before writing (yaml, json, ndjson).
  std::vector<std::string> clear_annotations;
  // Blank lines between top-level entries as the source had them (yaml).
  bool restore_vertical_white_space = false;
  // Begin with a "---" line (yaml, and only when the first node is a resource).
  bool initial_document_start = false;
  // The template or column specification when the format carries none.
  std::string template_text;
  // Named templates and functions visible to templates.
  std::optional<tmpl::Template> root_template;
  std::vector<WriterOption> options;
  // What the env format reads of the environment (SHELL).
  core::Environment environment;

  core::Status Write(const kyaml::Nodes& nodes) const;
};

// A Writer (or any format writer) as a writer stage of a pipeline.
template <class W>
std::shared_ptr<kyaml::ResourceWriter> AsWriter(W w) {
  return std::make_shared<kyaml::WriterFunc>(
      [w = std::move(w)](const kyaml::Nodes& nodes) -> core::Status { return w.Write(nodes); });
}

// The format name (lower-cased) and its argument, as Write splits them.
struct SplitFormatResult {
  std::string name;
  std::string argument;
};
SplitFormatResult SplitFormat(std::string_view format, std::string_view template_text);

}  // namespace tessold::writer
