// CSV records read one at a time with the rules and error texts of Go's
// encoding/csv.
//
// Empty lines and comment lines are skipped, "\r\n" line ends read as "\n"
// (also inside quoted fields), and quoted fields may span lines. Errors are
// CsvParseError values that say where the record and the fault are:
// `parse error on line 1, column 5: bare " in non-quoted-field`.
//
//   CsvReader r(text);
//   std::vector<std::string> record;
//   for (;;) {
//     auto more = r.Read(record);
//     if (!more) return more.error();
//     if (!*more) break;  // end of input
//     use(record);
//   }
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::text {

// `bare " in non-quoted-field`
const core::Error& ErrBareQuote();
// `extraneous or missing " in quoted-field`
const core::Error& ErrQuote();
// "wrong number of fields"
const core::Error& ErrFieldCount();
// "csv: invalid field or comment delimiter"
const core::Error& ErrInvalidCsvDelimiter();

// Whether r may serve as a field delimiter or comment character.
bool ValidCsvDelimiter(char32_t r);

// A fault in the input and where it is; wraps one of the errors above.
class CsvParseError final : public core::ErrorBase {
 public:
  CsvParseError(int start_line, int line, int column, core::Error err)
      : start_line_(start_line), line_(line), column_(column), err_(std::move(err)) {}
  std::string Message() const override;
  std::vector<core::Error> Unwrap() const override { return {err_}; }

  int StartLine() const { return start_line_; }  // where the record starts
  int Line() const { return line_; }             // where the fault is
  int Column() const { return column_; }         // 1-based byte index
  const core::Error& Err() const { return err_; }

 private:
  int start_line_;
  int line_;
  int column_;
  core::Error err_;
};

class CsvReader {
 public:
  // Reads from text, which must outlive the reader.
  explicit CsvReader(std::string_view text) : text_(text) {}
  // Reads from stream, which must outlive the reader.
  explicit CsvReader(std::istream& stream) : stream_(&stream) {}

  // The field delimiter.
  char32_t comma = ',';
  // Lines starting with this character are skipped; 0 for none.
  char32_t comment = 0;
  // The number of fields every record must have: 0 takes the first
  // record's count, a negative number checks nothing.
  int fields_per_record = 0;
  // Accept a quote inside an unquoted field and a lone quote inside a
  // quoted one.
  bool lazy_quotes = false;
  // Ignore white space at the start of each field.
  bool trim_leading_space = false;

  // Reads the next record into record: true when one was read, false at
  // the end of input. On a wrong field count, record holds the fields read
  // and the error is returned.
  core::Result<bool> Read(std::vector<std::string>& record);

  // Every remaining record.
  core::Result<std::vector<std::vector<std::string>>> ReadAll();

  // The line and column where field index of the last record starts.
  std::pair<int, int> FieldPos(size_t index) const;
  // Bytes consumed so far.
  int64_t InputOffset() const { return offset_; }

 private:
  // The next line, "\n" included when present; false at end of input.
  bool ReadLine(std::string& line);

  std::string_view text_;
  std::istream* stream_ = nullptr;
  int num_line_ = 0;
  int64_t offset_ = 0;
  std::string line_;
  std::string record_buffer_;
  std::vector<size_t> field_indexes_;
  std::vector<std::pair<int, int>> field_positions_;
};

}  // namespace platform::text
