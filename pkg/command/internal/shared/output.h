// The printable lists of the resource commands, their rows, and the sort
// and filter the user applies to them before printing (--sort-by,
// --field-selector).
//
//   ItemsOutput<WorkloadRow> out(list.items);
//   if (auto err = SortBy(out, sort_by)) return err;
//   if (auto err = FilterBy(out, field_selector)) return err;
//   printer.Fprint(std::cout, platform::value::Ref(list));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/unicode/collator.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace veltrane::command::internal::shared {

// The collation every sort of the commands uses (platform/unicode).
using Collator = platform::unicode::Collator;

class Row {
 public:
  virtual ~Row() = default;
  // The column's value as text; empty when the row has no such column.
  virtual std::string Get(std::string_view column) const = 0;
  virtual bool Has(std::string_view column) const = 0;
  // The sort key of the column's value; none when the row has no such
  // column, an error for a value of a type that does not sort.
  virtual platform::core::Result<std::optional<std::string>> KeyForField(Collator& collator, std::string& buffer,
                                                                         std::string_view column) const = 0;
};

class Output {
 public:
  virtual ~Output() = default;
  // Removes the row; later rows move up.
  virtual void Del(size_t index) = 0;
  virtual std::unique_ptr<Row> Item(size_t index) const = 0;
  virtual size_t Len() const = 0;
  virtual void Swap(size_t i, size_t j) = 0;
};

// Any row record as a Row: its columns are the record's own fields with a
// "table" tag, named by the tag ("impact_(cpu/memory)" is the column
// impact).
class TableRow final : public Row {
 public:
  explicit TableRow(platform::value::Value record) : value_(std::move(record)) {}

  std::string Get(std::string_view column) const override;
  bool Has(std::string_view column) const override;
  platform::core::Result<std::optional<std::string>> KeyForField(Collator& collator, std::string& buffer,
                                                                 std::string_view column) const override;

  // The column names of a row record, in declaration order; none for a
  // value that is no record.
  static std::vector<std::string> FieldNames(const platform::value::Value& row);
  // The column name of one field; "-" for a field that is no column.
  static std::string FieldName(const platform::value::Field& field);

 private:
  const platform::value::Field* Lookup(std::string_view column) const;

  platform::value::Value value_;
};

// The rows of a list record's items as an Output.
template <platform::value::HostRecord T>
class ItemsOutput final : public Output {
 public:
  explicit ItemsOutput(std::vector<T>& items) : items_(items) {}

  void Del(size_t index) override { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }
  std::unique_ptr<Row> Item(size_t index) const override {
    return std::make_unique<TableRow>(platform::value::Ref(items_[index]));
  }
  size_t Len() const override { return items_.size(); }
  void Swap(size_t i, size_t j) override { std::swap(items_[i], items_[j]); }

 private:
  std::vector<T>& items_;
};

// Sorts by the column named (blanks read as "_", case ignored); rows with
// equal keys may come out in any order. An empty column does nothing; a
// column some row lacks fails with the list unchanged.
platform::core::Status SortBy(Output& out, std::string_view column);

// Keeps the rows that satisfy every term of a field selector
// ("status=Ready,cluster!=a"); column names are exact and a column the row
// lacks reads as empty text.
platform::core::Status FilterBy(Output& out, std::string_view selector);

}  // namespace veltrane::command::internal::shared
