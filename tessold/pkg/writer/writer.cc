/*
 * Turns a format string and a list of nodes into one configured format writer and runs it. The
 * format is split into a name and an argument, the name picks an alternative of the FormatWriter
 * variant, the options may then alter it, and its own Write produces the output. A bad name or a
 * bad csv path ends the call before anything is written.
 */
#include "tessold/pkg/writer/writer.h"

#include <fmt/format.h>

#include <memory>

#include "platform/core/ascii.h"
#include "platform/text/tabwriter.h"
#include "tessold/pkg/filters/field_path.h"

namespace tessold::writer {

// ASCII lower-casing keeps the length, so a position found in the lowered copy also fits the
// original. The argument is cut from the original and keeps its case: "TEMPLATE={{ .Kind }}" gives
// "template" and "{{ .Kind }}".
SplitFormatResult SplitFormat(std::string_view format, std::string_view template_text) {
  std::string lower = platform::core::ToLowerAscii(format);
  if (size_t eq = lower.find('='); eq != std::string::npos) {
    return {lower.substr(0, eq), std::string(format.substr(eq + 1))};
  }
  if (lower.find("{{") != std::string::npos) return {"template", std::string(format)};
  return {std::move(lower), std::string(template_text)};
}

core::Status Writer::Write(const kyaml::Nodes& nodes) const {
  // Stays false for an empty list, so json of nothing is still wrapped in a List.
  bool first_has_no_kind = false;
  if (!nodes.empty()) {
    auto meta = kyaml::GetMeta(*nodes[0]);
    first_has_no_kind = !meta || meta->kind.empty();
  }
  auto [name, argument] = SplitFormat(format, template_text);

  FormatWriter chosen;
  if (name.empty() || name == "yaml") {
    // This edits the caller's nodes, and must come before YAMLWriter makes its copies.
    if (restore_vertical_white_space) RestoreVerticalWhiteSpace(nodes);
    if (!nodes.empty() && initial_document_start && !first_has_no_kind) {
      if (auto err = writer("---\n")) return err;
    }
    chosen = YAMLWriter{
        .writer = writer, .keep_reader_annotations = keep_reader_annotations, .clear_annotations = clear_annotations};
  } else if (name == "json" || name == "ndjson") {
    JSONWriter json{
        .writer = writer, .keep_reader_annotations = keep_reader_annotations, .clear_annotations = clear_annotations};
    // Only a lone document without a kind goes unwrapped; two such documents still become a List.
    if (name == "json" && !(nodes.size() == 1 && first_has_no_kind)) {
      json.wrapping_kind = "List";
      json.wrapping_api_version = "v1";
    }
    chosen = std::move(json);
  } else if (name == "name") {
    chosen = TemplateWriter{.writer = writer, .template_text = std::string(kNameTemplate)};
  } else if (name == "template" || name == "go-template") {
    chosen = TemplateWriter{.writer = writer, .template_text = argument, .root_template = root_template};
  } else if (name == "columns" || name == "custom-columns") {
    // The aligner lives as long as the format writer that feeds it.
    auto aligner = std::make_shared<text::TabWriter>(writer, 3, 0, 3, ' ', 0);
    chosen = TemplateWriter{
        .writer = [aligner](std::string_view s) { return aligner->Write(s); },
        .flush = [aligner] { return aligner->Flush(); },
        .template_text = ColumnsTemplate(SplitColumns(argument)),
        .root_template = root_template,
        .wrapping_kind = "List",
        .wrapping_api_version = "v1",
    };
  } else if (name == "csv") {
    Columns columns = SplitColumns(argument);
    CSVWriter csv{.writer = writer, .headers = std::move(columns.headers)};
    // Every path is parsed before the first write, so a bad one leaves the output empty.
    for (const std::string& spec : columns.specs) {
      auto path = filters::FieldPath(spec, nullptr);
      if (!path) return path.error();
      csv.columns.push_back(std::move(*path));
    }
    chosen = std::move(csv);
  } else if (name == "env") {
    chosen = EnvWriter{.writer = writer, .file_pattern = argument, .environment = environment};
  } else {
    return core::New(fmt::format("unknown format: {}", format));
  }
  // Options run in order after the defaults are set, so the last one to touch a field wins.
  for (const WriterOption& option : options) option(chosen);
  return std::visit([&](const auto& w) { return w.Write(nodes); }, chosen);
}

}  // namespace tessold::writer
