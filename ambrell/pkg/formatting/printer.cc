#include "ambrell/pkg/formatting/printer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "ambrell/pkg/formatting/table/table.h"
#include "ambrell/pkg/formatting/yaml_encoder.h"
#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/core/strings.h"
#include "platform/json/writer.h"
#include "platform/text/csv_writer.h"
#include "platform/text/tabwriter.h"
#include "platform/text/terminal.h"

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
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c == '.' || c == '_')
      c = ' ';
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

// Writes out, and empties, what an item writer has buffered.
Status WriteBuffer(std::ostream& out, std::string& buffer) {
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  buffer.clear();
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

  Status WriteOut() { return WriteBuffer(out_, buffer_); }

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

// Cells hold service text: on a terminal it must not drive the terminal
// (set its title, clear the screen). Pipes and files get the text as it is.
void EscapeForTerminal(std::ostream& out, table::Rows& rows) {
  if (!platform::text::IsTerminal(out)) return;
  for (auto& row : rows)
    for (std::string& cell : row) cell = platform::text::EscapeControls(cell);
}

Status WriteCsv(std::ostream& out, const table::Rows& rows) {
  if (rows.empty()) return {};
  platform::text::CsvWriter w(platform::text::ToStream(out));
  for (const auto& row : rows)
    if (Status err = w.Write(std::span<const std::string>(row))) return err;
  return w.Flush();
}

// A table's cells as the aligned writer reads them: the header's (none
// when header is null) and then rows rows of columns cells each.
struct Cells {
  const std::vector<std::string>* header = nullptr;
  size_t rows = 0;
  size_t columns = 0;
  const Printer::CellFunc& cell;
};

// The table through the column aligner, as tab-separated lines.
Status WriteThroughTabWriter(std::ostream& out, const Cells& t) {
  platform::text::TabWriter w(platform::text::ToStream(out), 0, 8, 3, ' ', 0);
  Status err;
  std::string line;
  if (t.header) {
    for (size_t j = 0; j < t.header->size(); ++j) {
      if (j) line += '\t';
      line += (*t.header)[j];
    }
    line += '\n';
    err = w.Write(line);
  }
  for (size_t r = 0; r < t.rows && !err; ++r) {
    line.clear();
    for (size_t j = 0; j < t.columns; ++j) {
      if (j) line += '\t';
      line += t.cell(r, j);
    }
    line += '\n';
    err = w.Write(line);
  }
  (void)w.Flush();
  return err;
}

// Whether the aligner would read the text as nothing but text: no cell or
// line end, and no escape character.
bool PlainCell(std::string_view cell) {
  for (char c : cell) {
    if (c == '\t' || c == '\v' || c == '\n' || c == '\f' || c == platform::text::TabWriter::kEscape) return false;
  }
  return true;
}

// The table aligned as the column aligner aligns it (minimum width 0,
// padding 3, blanks), written straight from the cells and the column
// widths: every row has the same cells, so the lines form one block whose
// widths are each column's widest cell, in runes, and the last cell of a
// line is no column. A cell the aligner would read as more than text
// sends the table through the aligner itself.
Status WriteAligned(std::ostream& out, const Cells& t) {
  if (t.rows == 0 && !t.header) {
    out << "No results found.\n";
    if (!out) return platform::core::New("write error");
    return {};
  }
  if (t.header && t.header->size() != t.columns) return WriteThroughTabWriter(out, t);
  std::vector<size_t> widths(t.columns, 0);
  auto measure = [&widths, n = t.columns](size_t j, std::string_view text) {
    if (!PlainCell(text)) return false;
    if (j + 1 < n) widths[j] = std::max(widths[j], platform::core::RuneCount(text));
    return true;
  };
  for (size_t j = 0; t.header && j < t.columns; ++j) {
    if (!measure(j, (*t.header)[j])) return WriteThroughTabWriter(out, t);
  }
  for (size_t r = 0; r < t.rows; ++r) {
    for (size_t j = 0; j < t.columns; ++j) {
      if (!measure(j, t.cell(r, j))) return WriteThroughTabWriter(out, t);
    }
  }

  constexpr size_t kPadding = 3;
  // Large enough that writing costs little next to making the text.
  constexpr size_t kChunk = 64 * 1024;
  std::string buffer;
  buffer.reserve(kChunk + 1024);
  auto flush = [&]() -> Status {
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    if (!out) return platform::core::New("write error");
    return {};
  };
  auto add = [&](size_t j, std::string_view text) {
    buffer += text;
    if (j + 1 < t.columns) buffer.append(widths[j] + kPadding - platform::core::RuneCount(text), ' ');
  };
  if (t.header) {
    for (size_t j = 0; j < t.columns; ++j) add(j, (*t.header)[j]);
    buffer += '\n';
  }
  for (size_t r = 0; r < t.rows; ++r) {
    for (size_t j = 0; j < t.columns; ++j) add(j, t.cell(r, j));
    buffer += '\n';
    if (buffer.size() >= kChunk) {
      if (Status err = flush()) return err;
    }
  }
  return flush();
}

// The rows of table::New as the aligned writer reads them.
Status WriteAligned(std::ostream& out, const table::Rows& rows) {
  const Printer::CellFunc cell = [&rows](size_t r, size_t j) { return std::string_view(rows[r][j]); };
  const size_t columns = rows.empty() ? 0 : rows.front().size();
  const Cells t{.header = nullptr, .rows = rows.size(), .columns = columns, .cell = cell};
  // Rows of differing lengths form blocks of their own, which only the
  // aligner itself lays out.
  for (const auto& row : rows) {
    if (row.size() != columns) {
      platform::text::TabWriter w(platform::text::ToStream(out), 0, 8, 3, ' ', 0);
      Status err;
      std::string line;
      for (const auto& r : rows) {
        line.clear();
        for (size_t i = 0; i < r.size(); ++i) {
          if (i) line += '\t';
          line += r[i];
        }
        line += '\n';
        if ((err = w.Write(line))) break;
      }
      (void)w.Flush();
      return err;
    }
  }
  return WriteAligned(out, t);
}

// A listing's rows made as its items come, keeping the cells' texts and
// never the items. CSV, and names one to a line, are written row by row
// as they are made when no column waits for later rows; the other rows
// are kept until Close, when the widths are known, and printed as Fprint
// prints the whole list.
class RowWriter final : public ItemWriter {
 public:
  RowWriter(std::ostream& out, std::string format, const std::vector<table::Option>& options)
      : out_(out), format_(std::move(format)), rows_(options), terminal_(platform::text::IsTerminal(out)) {}

  Status Add(const Value& item) override {
    if (Status err = rows_.Add(table::Unwrapped(item))) return err;
    if (!Streams()) return {};
    std::span<const std::string> last = rows_.Last();
    std::vector<std::string> escaped;
    if (terminal_) {
      escaped.assign(last.begin(), last.end());
      for (std::string& cell : escaped) cell = platform::text::EscapeControls(cell);
      last = escaped;
    }
    Status err = format_ == "csv" ? AddCsv(last) : AddLine(last.front());
    rows_.Drop();
    return err;
  }

  Status Flush() override {
    Status err = WriteOut();
    if (csv_ && !err) err = csv_->Flush();
    if (lines_ && !err) err = lines_->Flush();
    out_.flush();
    if (!err && !out_) return platform::core::New("write error");
    return err;
  }

  Status Close() override {
    if (started_) return Flush();
    auto rows = rows_.Finish();
    if (!rows) return rows.error();
    EscapeForTerminal(out_, *rows);
    Status err = format_ == "csv" ? WriteCsv(out_, *rows) : WriteAligned(out_, *rows);
    out_.flush();
    if (!err && !out_) return platform::core::New("write error");
    return err;
  }

 private:
  // Large enough that writing costs little next to making the text.
  static constexpr size_t kChunk = 64 * 1024;

  // Whether the rows are written as they are made: a CSV whose header
  // waits for no row, or names alone, one to a line, whose width is no
  // other line's.
  bool Streams() {
    if (!started_ && rows_.Final() && (format_ == "csv" || (format_ == "name" && rows_.Last().size() == 1))) {
      started_ = true;
    }
    return started_;
  }

  Status AddCsv(std::span<const std::string> cells) {
    if (!csv_) {
      csv_.emplace(platform::text::ToStream(out_));
      std::span<const std::string> header = rows_.Header();
      if (!header.empty()) {
        if (Status err = csv_->Write(header)) return err;
      }
    }
    return csv_->Write(cells);
  }

  // A line is the cell's text as the aligner writes a line's last cell,
  // until a cell the aligner reads as more than text: from there on every
  // line goes through the aligner, which lays out the lines before it as
  // they are, each being one cell.
  Status AddLine(std::string_view cell) {
    if (!lines_ && !PlainCell(cell)) {
      if (Status err = WriteOut()) return err;
      lines_.emplace(platform::text::ToStream(out_), 0, 8, 3, ' ', 0);
    }
    if (lines_) {
      std::string line(cell);
      line += '\n';
      return lines_->Write(line);
    }
    buffer_ += cell;
    buffer_ += '\n';
    return buffer_.size() >= kChunk ? WriteOut() : Status();
  }

  Status WriteOut() { return WriteBuffer(out_, buffer_); }

  std::ostream& out_;
  const std::string format_;
  table::Maker rows_;
  const bool terminal_;
  bool started_ = false;
  std::optional<platform::text::CsvWriter> csv_;
  std::optional<platform::text::TabWriter> lines_;
  std::string buffer_;
};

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
  if (IsRowFormat(f)) {
    auto rows = table::New(v, RowOptions(f));
    if (!rows) return rows.error();
    EscapeForTerminal(out, *rows);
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

std::unique_ptr<ItemWriter> Printer::StreamRows(std::ostream& out) {
  Result<std::string> format = Format();
  if (!format || !IsRowFormat(*format)) return nullptr;
  return std::make_unique<RowWriter>(out, *format, RowOptions(*format));
}

bool Printer::IsRowFormat(std::string_view format) {
  return format.empty() || format == "wide" || format == "name" || format == "csv" || format == "custom-columns";
}

bool Printer::ShowsRecords() {
  Result<std::string> format = Format();
  return !format || !IsRowFormat(*format);
}

std::vector<table::Option> Printer::RowOptions(const std::string& format) const {
  std::vector<table::Option> options = {
      table::WithOutputFormat(format),
      table::WithCustomColumns(custom_columns),
      table::WithShowLabels(show_labels),
  };
  if (!no_header && format != "name") {
    if (format == "csv")
      options.push_back(table::WithHeader([](std::string_view s) { return std::string(s); }));
    else
      options.push_back(table::WithHeader(TableHeader));
  }
  return options;
}

Status Printer::FprintTable(std::ostream& out, const std::vector<std::string>& columns, size_t rows,
                            const CellFunc& cell) {
  std::optional<std::vector<std::string>> header;
  // A listing of nothing has no header, as a list of no items gives no
  // rows at all.
  if (!no_header && rows != 0) {
    header.emplace();
    header->reserve(columns.size());
    for (const std::string& c : columns) header->push_back(TableHeader(c));
  }
  Status err;
  if (platform::text::IsTerminal(out)) {
    table::Rows escaped;
    escaped.reserve(rows + 1);
    if (header) escaped.push_back(std::move(*header));
    for (size_t r = 0; r < rows; ++r) {
      std::vector<std::string>& row = escaped.emplace_back();
      for (size_t j = 0; j < columns.size(); ++j) row.emplace_back(cell(r, j));
    }
    EscapeForTerminal(out, escaped);
    err = WriteAligned(out, escaped);
  } else {
    err = WriteAligned(
        out, Cells{.header = header ? &*header : nullptr, .rows = rows, .columns = columns.size(), .cell = cell});
  }
  out.flush();
  if (!err && !out) return platform::core::New("write error");
  return err;
}

void Printer::Emit(std::ostream& out, const Value& v) {
  if (Status err = Fprint(out, v); err && emit_error) emit_error(err);
}

}  // namespace ambrell::formatting
