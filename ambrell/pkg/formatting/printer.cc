#include "ambrell/pkg/formatting/printer.h"

#include "ambrell/pkg/formatting/table/table.h"
#include "ambrell/pkg/formatting/yaml_encoder.h"
#include "platform/json/writer.h"
#include "platform/text/csv_writer.h"
#include "platform/text/terminal.h"
#include "platform/text/tabwriter.h"
#include "platform/core/ascii.h"
#include "platform/core/strings.h"

namespace ambrell::formatting {
namespace {

using platform::core::Error;
using platform::core::Fail;
using platform::core::Result;
using platform::core::Status;
using platform::value::Value;

// Splits at commas, dropping the white space around each one.
std::vector<std::string> SplitColumns(std::string_view text) {
  std::vector<std::string> out;
  text = platform::core::TrimAsciiSpace(text);
  while (true) {
    size_t comma = text.find(',');
    out.emplace_back(platform::core::TrimAsciiSpace(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Table headers read as upper-case words: "impact_(cpu/memory)" becomes
// "IMPACT (CPU/MEMORY)".
std::string TableHeader(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c == '.' || c == '_') c = ' ';
  }
  return out;
}

// The output template sees the root set's functions, delimiters and named
// templates; it is parsed into a copy so that printers on several tasks
// never change the shared set.
platform::tmpl::Template OutTemplate(const std::optional<platform::tmpl::Template>& root) {
  if (root) return root->Clone().New("out");
  return platform::tmpl::Template("root").New("out");
}

Status WriteJson(std::ostream& out, const Value& v) {
  auto text = platform::json::Write(v, {.escape_html = false, .indent = "  ", .trailing_newline = true});
  if (!text) return text.error();
  out << *text;
  if (!out) return platform::core::New("write error");
  return {};
}

// The items under one key of an indented JSON object, as WriteJson lays
// them out: "[]" when there are none, else each on its own line four
// blanks in.
class JSONItemWriter final : public ItemWriter {
 public:
  JSONItemWriter(std::ostream& out, std::string_view key) : out_(out) {
    buffer_ = "{\n  ";
    platform::json::AppendString(buffer_, key, false);
    buffer_ += ": [";
  }

  Status Add(const Value& item) override {
    const size_t mark = buffer_.size();
    buffer_ += items_ == 0 ? "\n    " : ",\n    ";
    if (Status err = platform::json::Append(buffer_, item, options_)) {
      buffer_.resize(mark);
      return err;
    }
    ++items_;
    return buffer_.size() >= kChunk ? WriteOut() : Status();
  }

  Status Flush() override {
    Status err = WriteOut();
    out_.flush();
    if (!err && !out_) return platform::core::New("write error");
    return err;
  }

  Status Close() override {
    buffer_ += items_ == 0 ? "]\n}\n" : "\n  ]\n}\n";
    return Flush();
  }

 private:
  // Large enough that writing costs little next to rendering.
  static constexpr size_t kChunk = 64 * 1024;

  Status WriteOut() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    if (!out_) return platform::core::New("write error");
    return {};
  }

  std::ostream& out_;
  const platform::json::WriteOptions options_{.escape_html = false, .prefix = "    ", .indent = "  "};
  std::string buffer_;
  size_t items_ = 0;
};

Status WriteYaml(std::ostream& out, const Value& v, const YAMLEncoderFactory& factory) {
  std::unique_ptr<YAMLEncoder> enc = factory ? factory(out) : NewDefaultYAMLEncoder(out);
  if (!enc) return platform::core::New("no yaml encoder installed");
  enc->SetIndent(2);
  Status err = enc->Encode(v);
  (void)enc->Close();
  return err;
}

Status WriteTemplate(std::ostream& out, const Value& v, const std::string& text,
                     const std::optional<platform::tmpl::Template>& root) {
  if (text.empty()) return platform::core::New("template format specified but no template given");
  platform::tmpl::Template t = OutTemplate(root);
  if (Status err = t.Parse(text)) return err;
  std::string rendered;
  Status err = t.Execute(rendered, v);
  // What was rendered before a failure is written, as a template executing
  // straight onto the writer would have.
  out << rendered;
  if (!err && !out) return platform::core::New("write error");
  return err;
}

Status WriteCsv(std::ostream& out, const table::Rows& rows) {
  if (rows.empty()) return {};
  platform::text::CsvWriter w(platform::text::ToStream(out));
  for (const auto& row : rows)
    if (Status err = w.Write(std::span<const std::string>(row))) return err;
  return w.Flush();
}

Status WriteAligned(std::ostream& out, const table::Rows& rows) {
  platform::text::TabWriter w(platform::text::ToStream(out), 0, 8, 3, ' ', 0);
  Status err;
  if (rows.empty()) {
    err = w.Write("No results found.\n");
  } else {
    std::string line;
    for (const auto& row : rows) {
      line.clear();
      for (size_t i = 0; i < row.size(); ++i) {
        if (i) line += '\t';
        line += row[i];
      }
      line += '\n';
      if ((err = w.Write(line))) break;
    }
  }
  (void)w.Flush();
  return err;
}

}  // namespace

bool Printer::HasAllowedFormat(std::string_view format) const {
  std::string want = platform::core::ToLowerAscii(format);
  for (const std::string& f : allowed_formats)
    if (platform::core::ToLowerAscii(f) == want) return true;
  return false;
}

bool Printer::AllowsTableFormat() const {
  for (const std::string& entry : allowed_formats) {
    std::string f = platform::core::ToLowerAscii(entry);
    if (f.empty()) return template_text.empty();
    if (f == "csv" || f == "name" || f == "wide" || f == "custom-columns") return true;
  }
  return false;
}

Result<std::string> Printer::Format() {
  if (size_t eq = output_format.find('='); eq != std::string::npos) {
    std::string head = output_format.substr(0, eq);
    std::string lowered = platform::core::ToLowerAscii(head);
    if (lowered == "go-template") {
      template_text = output_format.substr(eq + 1);
      output_format = std::move(head);
    } else if (lowered == "custom-columns" || lowered == "csv") {
      custom_columns = SplitColumns(std::string_view(output_format).substr(eq + 1));
      output_format = std::move(head);
    }
  }
  if (!output_format.empty()) {
    if (!HasAllowedFormat(output_format)) return Fail("unknown format: " + output_format);
    return platform::core::ToLowerAscii(output_format);
  }
  bool empty_allowed = false;
  for (const std::string& f : allowed_formats)
    if (f.empty()) empty_allowed = true;
  if (!allowed_formats.empty() && !empty_allowed) return Fail("output format is required");
  if (empty_allowed && !template_text.empty()) return std::string("go-template");
  return std::string();
}

Status Printer::Fprint(std::ostream& out, const Value& v) {
  Status err = Render(out, v);
  // Each value reaches a pipe as soon as it is complete, as on a terminal:
  // a line printed before a long wait is read before the wait ends.
  out.flush();
  if (!err && !out) return platform::core::New("write error");
  return err;
}

Status Printer::Render(std::ostream& out, const Value& v) {
  Result<std::string> format = Format();
  if (!format) return format.error();
  const std::string& f = *format;
  if (f == "json") return WriteJson(out, v);
  if (f == "yaml") return WriteYaml(out, v, yaml_encoder);
  if (f == "go-template") return WriteTemplate(out, v, template_text, root_template);
  if (f.empty() || f == "wide" || f == "name" || f == "csv" || f == "custom-columns") {
    std::vector<table::Option> options = {
        table::WithOutputFormat(f),
        table::WithCustomColumns(custom_columns),
        table::WithShowLabels(show_labels),
    };
    if (!no_header && f != "name") {
      if (f == "csv") options.push_back(table::WithHeader([](std::string_view s) { return std::string(s); }));
      else options.push_back(table::WithHeader(TableHeader));
    }
    auto rows = table::New(v, options);
    if (!rows) return rows.error();
    // Cells hold service text: on a terminal it must not drive the
    // terminal (set its title, clear the screen). Pipes and files get the
    // text as it is.
    if (platform::text::IsTerminal(out)) {
      for (auto& row : *rows)
        for (std::string& cell : row) cell = platform::text::EscapeControls(cell);
    }
    if (f == "csv") return WriteCsv(out, *rows);
    return WriteAligned(out, *rows);
  }
  // A format of the command's own: the command renders it itself.
  return {};
}

std::unique_ptr<ItemWriter> Printer::StreamItems(std::ostream& out, std::string_view key) {
  Result<std::string> format = Format();
  if (format && *format == "json") return std::make_unique<JSONItemWriter>(out, key);
  return nullptr;
}

void Printer::Emit(std::ostream& out, const Value& v) {
  if (Status err = Fprint(out, v); err && emit_error) emit_error(err);
}

}  // namespace ambrell::formatting
