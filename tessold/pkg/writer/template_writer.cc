/*
 * Runs a text template over resources and builds the templates for column output. Write parses the
 * template into a set of its own, then decodes and executes each node, or the one wrapped list.
 * SplitColumns breaks up a column argument, and ColumnsTemplate turns the result into a template
 * that reads .items and so suits a wrapped list.
 */
#include "tessold/pkg/writer/template_writer.h"

#include "platform/core/strings.h"
#include "platform/json/writer.h"
#include "platform/template/sprig.h"
#include "platform/yaml/convert.h"
#include "tessold/pkg/writer/json_writer.h"

namespace tessold::writer {

namespace {

// Built on first use, never at start-up.
const tmpl::FuncMap& CaseFunctions() {
  static const tmpl::FuncMap funcs = [] {
    tmpl::FuncMap all = tmpl::SprigFunctions();
    tmpl::FuncMap some;
    for (const char* name : {"upper", "lower"}) some.emplace(name, all.at(name));
    return some;
  }();
  return funcs;
}

// Falls back to the unchanged text if the template function fails.
std::string Upper(std::string_view s) {
  tmpl::Value arg{std::string(s)};
  auto out = CaseFunctions().at("upper").call(std::span<const tmpl::Value>(&arg, 1));
  return out && out->IsString() ? std::string(out->AsString()) : std::string(s);
}

}  // namespace

core::Status TemplateWriter::Write(const kyaml::Nodes& nodes) const {
  // Parsing adds to the template set, so a clone keeps the caller's set unchanged between calls.
  tmpl::Template root = root_template ? root_template->Clone() : tmpl::Template("root");
  if (!root_template) root.Funcs(CaseFunctions());
  tmpl::Template t = root.New("resource");
  if (auto err = t.Parse(template_text)) return err;
  kyaml::Nodes wrapped;
  const kyaml::Nodes* items = &nodes;
  if (!wrapping_kind.empty()) {
    wrapped.push_back(Wrap(nodes, wrapping_api_version, wrapping_kind));
    items = &wrapped;
  }
  std::string out;
  for (const kyaml::NodePtr& node : *items) {
    auto data = platform::yaml::Decode(*node);
    if (!data) return data.error();
    out.clear();
    core::Status run = t.Execute(out, *data);
    // Whatever the template produced before failing is written first, and the error is returned
    // after it; flush is then not reached.
    if (!out.empty()) {
      if (auto err = writer(out)) return err;
    }
    if (run) return run;
  }
  if (flush) return flush();
  return {};
}

Columns SplitColumns(std::string_view argument) {
  Columns columns;
  for (size_t start = 0;;) {
    size_t comma = argument.find(',', start);
    // Without a comma the length is huge and substr cuts it to the rest. The next line then wraps
    // start to 0, which does no harm because both branches break out.
    std::string_view part = core::TrimSpace(argument.substr(start, comma - start));
    start = comma + 1;
    size_t colon = part.find(':');
    // Only the first colon splits, and a given header keeps its case: NAME:.metadata.name gives
    // NAME and .metadata.name.
    if (colon != std::string_view::npos && colon > 0) {
      columns.headers.emplace_back(part.substr(0, colon));
      columns.specs.emplace_back(part.substr(colon + 1));
      if (comma == std::string_view::npos) break;
      continue;
    }
    // With no header before the colon, one is made from the last path step, so :.metadata.name
    // gives NAME. An empty argument gives one column with an empty header and specification.
    if (part.starts_with(':')) part.remove_prefix(1);
    size_t dot = part.rfind('.');
    std::string_view header = dot == std::string_view::npos ? part : part.substr(dot + 1);
    columns.headers.push_back(Upper(header));
    columns.specs.emplace_back(part);
    if (comma == std::string_view::npos) break;
  }
  return columns;
}

std::string ColumnsTemplate(const Columns& columns) {
  std::string headers, cells;
  for (size_t i = 0; i < columns.specs.size(); i++) {
    std::string_view spec = columns.specs[i];
    if (spec.starts_with('.')) spec.remove_prefix(1);
    if (i > 0) {
      headers += '\t';
      cells += '\t';
    }
    headers += columns.headers[i];
    cells += "{{ index . ";
    // Quoting keeps a quote inside the specification from ending the template's string literal.
    platform::json::AppendString(cells, spec, false);
    cells += " }}";
  }
  return "{{ if .items }}" + headers + "\n{{ range .items }}" + cells + "\n{{ end }}{{ else }}No results.\n{{ end }}";
}

}  // namespace tessold::writer
