/*
 * Formats records as CSV into a buffer and hands it to the output function once it reaches
 * kBufferSize or on Flush. The Write overloads share WriteRecord, which quotes fields where
 * needed. The first output error is kept and returned by later calls.
 */
#include "platform/text/csv_writer.h"

#include "platform/core/quote.h"
#include "platform/core/strings.h"
#include "platform/text/csv_reader.h"

namespace platform::text {

bool CsvWriter::FieldNeedsQuotes(std::string_view field) const {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  // Bytes of a multi-byte UTF-8 character are 0x80 or above, so an ASCII delimiter can be sought
  // byte by byte.
  if (comma < 0x80) {
    for (char c : field) {
      if (c == '\n' || c == '\r' || c == '"' || static_cast<char32_t>(static_cast<unsigned char>(c)) == comma) {
        return true;
      }
    }
  } else {
    std::string delim;
    core::AppendRune(delim, comma);
    if (field.find(delim) != std::string_view::npos || field.find_first_of("\"\r\n") != std::string_view::npos) {
      return true;
    }
  }
  return core::IsSpace(core::DecodeRune(field).rune);
}

void CsvWriter::AppendField(std::string_view field) {
  if (!FieldNeedsQuotes(field)) {
    buf_ += field;
    return;
  }
  buf_ += '"';
  while (!field.empty()) {
    size_t i = field.find_first_of("\"\r\n");
    if (i == std::string_view::npos) i = field.size();
    buf_ += field.substr(0, i);
    field.remove_prefix(i);
    if (field.empty()) break;
    switch (field[0]) {
      case '"': buf_ += "\"\""; break;
      case '\r':
        // Dropping it here keeps "\r\n" in a field from becoming "\r\r\n", since the line feed
        // below brings its own carriage return.
        if (!use_crlf) buf_ += '\r';
        break;
      case '\n': buf_ += use_crlf ? "\r\n" : "\n"; break;
    }
    field.remove_prefix(1);
  }
  buf_ += '"';
}

template <class Field>
core::Status CsvWriter::WriteRecord(std::span<const Field> record) {
  if (!ValidCsvDelimiter(comma)) return ErrInvalidCsvDelimiter();
  if (err_) return err_;
  for (size_t n = 0; n < record.size(); ++n) {
    if (n > 0) core::AppendRune(buf_, comma);
    AppendField(record[n]);
  }
  buf_ += use_crlf ? "\r\n" : "\n";
  return MaybeFlush();
}

core::Status CsvWriter::Write(std::span<const std::string> record) { return WriteRecord(record); }

core::Status CsvWriter::Write(std::span<const std::string_view> record) { return WriteRecord(record); }

core::Status CsvWriter::Write(std::initializer_list<std::string_view> record) {
  return WriteRecord(std::span<const std::string_view>(record.begin(), record.size()));
}

core::Status CsvWriter::MaybeFlush() {
  // Checked between records, so a chunk may exceed kBufferSize but does not split a record.
  if (buf_.size() < kBufferSize) return {};
  return Flush();
}

core::Status CsvWriter::Flush() {
  if (err_) return err_;
  if (buf_.empty()) return {};
  err_ = out_(buf_);
  // The text is dropped even when the output failed; it is not sent again.
  buf_.clear();
  return err_;
}

}  // namespace platform::text
