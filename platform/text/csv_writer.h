// CSV records written with the quoting of Go's encoding/csv.
//
// A field is quoted when it holds the delimiter, a double quote, a carriage
// return or a line feed, when it begins with a white-space character, or
// when it is exactly `\.` (which some databases read as end of data); inner
// quotes are doubled. Output is buffered in blocks of kBufferSize bytes and
// handed to the WriteFunc; call Flush at the end.
//
//   std::string out;
//   CsvWriter w(ToString(&out));
//   w.Write({"name", "a,b"});   // name,"a,b"\n
//   w.Flush();
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/text/output.h"

namespace platform::text {

class CsvWriter {
 public:
  static constexpr size_t kBufferSize = 4096;

  explicit CsvWriter(WriteFunc out) : out_(std::move(out)) {}

  // The field delimiter; it may not be a quote, line break, NUL or invalid rune.
  char32_t comma = ',';
  // End lines with "\r\n" instead of "\n"; line feeds inside quoted fields
  // become "\r\n" too, and lone carriage returns inside them are dropped.
  bool use_crlf = false;

  // Writes one record; fails on an invalid delimiter or an output error.
  core::Status Write(std::span<const std::string> record);
  core::Status Write(std::span<const std::string_view> record);
  core::Status Write(std::initializer_list<std::string_view> record);

  // Passes buffered text to the output.
  core::Status Flush();
  // The first output error met so far, if any.
  core::Status Error() const { return err_; }

  // Whether field would be written in quotes.
  bool FieldNeedsQuotes(std::string_view field) const;

 private:
  template <class Field>
  core::Status WriteRecord(std::span<const Field> record);
  void AppendField(std::string_view field);
  core::Status MaybeFlush();

  WriteFunc out_;
  std::string buf_;
  core::Status err_;
};

}  // namespace platform::text
