// The output printer: renders the one value a command shows (a record, or a
// list record whose Items are the rows) in the format the user chose.
//
// Formats: "" (aligned table), "wide", "name", "csv", "custom-columns",
// "json", "yaml" and "go-template"; a format may carry arguments after "="
// ("custom-columns=name,age", "go-template={{.name}}"). The format is
// resolved and checked when a value is printed, not when flags are parsed:
//
//   Printer p;
//   p.allowed_formats = {"", "json", "yaml", "name"};
//   p.output_format = flag_value;            // bound to --output
//   if (auto err = p.Fprint(std::cout, platform::value::Ref(list))) ...
//
// A command with nothing but a confirmation to show sets template_text to
// its message template and allows only "" and "name".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/formatting/item_writer.h"
#include "ambrell/pkg/formatting/yaml_encoder.h"
#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/template/template.h"
#include "platform/value/value.h"

namespace ambrell::formatting {

namespace table {
struct Settings;
}  // namespace table

struct Printer {
  // Formats the command accepts, compared without regard to case; an
  // empty entry stands for the table; the first entry is the default.
  std::vector<std::string> allowed_formats;
  // The chosen format as written, possibly followed by "=" and arguments.
  std::string output_format;
  // Column names for the custom-columns and csv formats.
  std::vector<std::string> custom_columns;
  // Template text for go-template, or the command's message template.
  std::string template_text;
  bool no_header = false;
  bool show_labels = false;
  // The set whose functions, delimiters and named templates output
  // templates share; absent means a new empty set named "root".
  std::optional<platform::tmpl::Template> root_template;
  // Makes the encoder of the "yaml" format; empty means the framework's
  // own (NewDefaultYAMLEncoder).
  YAMLEncoderFactory yaml_encoder;
  // Receives the rendering errors of Emit.
  std::function<void(const platform::core::Error&)> emit_error;

  // Resolves the format and renders v on out, then flushes out.
  platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v);
  // Prints rows that the caller holds as their cells' texts (cell(r, c):
  // row r's cell in column c), as the table format prints a list's rows:
  // a header of the column names as table headers (none with no_header),
  // the columns aligned, "No results found." for no rows. Then flushes
  // out.
  using CellFunc = std::function<std::string_view(size_t row, size_t column)>;
  platform::core::Status FprintTable(std::ostream& out, const std::vector<std::string>& columns, size_t rows,
                                     const CellFunc& cell);
  // Fprint, handing a failure to emit_error instead of returning it.
  void Emit(std::ostream& out, const platform::value::Value& v);
  // A writer of a list record's items one by one, for the formats whose
  // text does not depend on the items that follow (json); nullptr for the
  // others, which print the whole record with Fprint.
  std::unique_ptr<ItemWriter> StreamItems(std::ostream& out, std::string_view key);
  // A writer of a list record's items as rows, for the table-style
  // formats (table, wide, name, csv, custom-columns): each item's cells
  // are made when it is added and the item is not kept. CSV, and names
  // one to a line, are written as the rows come (unless a column waits
  // for later rows, as omitempty and flattened columns do); the others
  // when Close knows the widths. The text is Fprint's for the list of
  // the same items. nullptr for the other formats.
  std::unique_ptr<ItemWriter> StreamRows(std::ostream& out);
  // Whether a chosen format (as Format gives it) is table-style: table,
  // wide, name, csv or custom-columns, which show rows' texts and never
  // the records themselves.
  static bool IsRowFormat(std::string_view format);
  // Whether the chosen format shows the records themselves (json, yaml,
  // templates, or a format that does not resolve, whose error Fprint
  // gives): rows held for the table-style formats need not keep theirs.
  bool ShowsRecords();

  // Whether the first table-style entry of allowed_formats is usable.
  bool AllowsTableFormat() const;
  // Whether some allowed entry equals format without regard to case.
  bool HasAllowedFormat(std::string_view format) const;

  // The resolved, lower-cased format. Writes the arguments of a
  // "go-template=", "custom-columns=" or "csv=" format back into
  // template_text or custom_columns, so resolving again gives the same.
  platform::core::Result<std::string> Format();

 private:
  std::vector<std::function<void(table::Settings&)>> RowOptions(const std::string& format) const;
  platform::core::Status Render(std::ostream& out, const platform::value::Value& v);
};

}  // namespace ambrell::formatting
