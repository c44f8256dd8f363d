// Rows of text cells from the values a command prints, for the table-style
// output formats (table, wide, name, csv, custom columns).
//
// No per-type code is needed: the builder walks the fields of the row
// record and reads each field's column tag ("table", or "csv" in the CSV
// format), so a row type declares its columns beside its fields:
//
//   .Field("Name", &Row::name, R"(table:"name,name")")
//   .Field("Reason", &Row::reason, R"(table:"reason,wide,omitempty")")
//   .Field("Labels", &Row::labels, R"(table:"labels,labels" csv:"label_,labels,flatten")")
//
//   auto rows = table::New(list, {table::WithOutputFormat("wide"),
//                                 table::WithHeader(Upper)});
//
// A record with an Items list gives one row per item; any other value is
// one row. The printer and the sort-by and field-selector flags use it.
//
// A listing that arrives item by item makes its rows with a Maker, which
// keeps each item's cells and never the item:
//
//   Maker rows({table::WithOutputFormat("csv")});
//   for (...) if (auto err = rows.Add(platform::value::Ref(item))) ...;
//   auto all = rows.Finish();   // what New gives for the same items
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/value/value.h"

namespace ambrell::formatting::table {

using Rows = std::vector<std::vector<std::string>>;

// A fault in a row type's column declarations rather than in the user's
// input; the command runner ends the program with its internal-failure
// status when it meets one.
class UnexpectedError : public platform::core::ErrorBase {
 public:
  explicit UnexpectedError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

struct Settings {
  std::string output_format;
  bool show_labels = false;
  std::vector<std::string> custom_columns;
  // Transform of header names; absent means no header row.
  std::function<std::string(std::string_view)> header;
};

using Option = std::function<void(Settings&)>;

Option WithOutputFormat(std::string format);
Option WithCustomColumns(std::vector<std::string> columns);
Option WithShowLabels(bool show);
Option WithHeader(std::function<std::string(std::string_view)> transform);

// The rows of v, the header row first when a header transform was given.
// Errors: "custom column specification was not valid", "unsupported
// format", and UnexpectedError for row types without usable columns.
platform::core::Result<Rows> New(const platform::value::Value& v, std::initializer_list<Option> options = {});
platform::core::Result<Rows> New(const platform::value::Value& v, const std::vector<Option>& options);

// A list item as New reads it: the value of its Unwrap method when its
// record has one.
platform::value::Value Unwrapped(const platform::value::Value& item);

// The rows of a listing's items made one item at a time: the columns are
// found from the first item, and each item's cells are made when it is
// added, so the items need not be kept.
class Maker {
 public:
  explicit Maker(const std::vector<Option>& options);
  ~Maker();
  Maker(Maker&&) noexcept;
  Maker& operator=(Maker&&) noexcept;

  // Makes the row of one item (a list record's item, unwrapped as New
  // reads it: see Unwrapped). The
  // first item's columns stand for all; their errors are New's, returned
  // by the first Add.
  platform::core::Status Add(const platform::value::Value& item);
  // Whether each row is final when made: no column waits for the rows
  // after it, as an omitempty column (shown when some row has text) and
  // a flattened map (a cell for every key of every row) do. Known once
  // an item was added.
  bool Final() const;
  // For a final Maker after an Add: the header row (empty without a
  // header transform) and the last row's cells.
  std::span<const std::string> Header() const;
  std::span<const std::string> Last() const;
  // Forgets the rows made so far (they were written), keeping the columns.
  void Drop();
  // The header row (with a transform) and every row kept, as New gives
  // them for the same items; no rows for no items.
  platform::core::Result<Rows> Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace ambrell::formatting::table
