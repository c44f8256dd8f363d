/*
 * Splits CSV input into records. Read pulls physical lines through ReadLine, which hides whether
 * they come from text or a stream and keeps the line count and byte offset. The unquoted bytes of
 * a record's fields gather in one buffer, with the end index of each finished field, and are cut
 * into strings at the end. Those buffers are reused by the next record, so FieldPos speaks of the
 * latest one. Faults in the input are wrapped around shared sentinel errors, which callers can
 * match.
 */
#include "platform/text/csv_reader.h"

#include "platform/core/quote.h"
#include "platform/core/strings.h"

namespace platform::text {
namespace {

// Counts the line feed at the end, which the last line of the input may lack, so that callers can
// leave it out of fields and columns.
size_t LengthNL(std::string_view b) { return !b.empty() && b.back() == '\n' ? 1 : 0; }

char32_t NextRune(std::string_view b) { return core::DecodeRune(b).rune; }

std::string EncodeRune(char32_t r) {
  std::string s;
  core::AppendRune(s, r);
  return s;
}

}  // namespace

// A function-local static is built on first use, so callers compare against the same value and do
// not depend on the order in which files are initialized.
const core::Error& ErrBareQuote() {
  static const core::Error err = core::New("bare \" in non-quoted-field");
  return err;
}

const core::Error& ErrQuote() {
  static const core::Error err = core::New("extraneous or missing \" in quoted-field");
  return err;
}

const core::Error& ErrFieldCount() {
  static const core::Error err = core::New("wrong number of fields");
  return err;
}

const core::Error& ErrInvalidCsvDelimiter() {
  static const core::Error err = core::New("csv: invalid field or comment delimiter");
  return err;
}

bool ValidCsvDelimiter(char32_t r) {
  return r != 0 && r != '"' && r != '\r' && r != '\n' && core::ValidRune(r) && r != core::kRuneError;
}

std::string CsvParseError::Message() const {
  const std::string cause = err_.Message();
  // A wrong count concerns the whole record, so the message leaves out the column.
  if (err_ == ErrFieldCount()) {
    return "record on line " + std::to_string(line_) + ": " + cause;
  }
  if (start_line_ != line_) {
    return "record on line " + std::to_string(start_line_) + "; parse error on line " + std::to_string(line_) +
           ", column " + std::to_string(column_) + ": " + cause;
  }
  return "parse error on line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " + cause;
}

bool CsvReader::ReadLine(std::string& line) {
  line.clear();
  if (stream_ != nullptr) {
    if (!std::getline(*stream_, line)) {
      if (line.empty()) {
        ++num_line_;
        return false;
      }
    } else if (!stream_->eof()) {
      // getline drops the line feed. The end-of-file flag is set when the last line had none, so
      // it is put back just where it was read.
      line += '\n';
    }
  } else {
    if (text_.empty()) {
      ++num_line_;
      return false;
    }
    const size_t nl = text_.find('\n');
    const size_t n = nl == std::string_view::npos ? text_.size() : nl + 1;
    line.assign(text_.substr(0, n));
    text_.remove_prefix(n);
  }
  // Taken before carriage returns are trimmed, so that the offset counts input bytes: "a\r\n" adds
  // 3 although the line becomes "a\n".
  const size_t read_size = line.size();
  // A final line without a line feed loses a trailing carriage return.
  if (read_size > 0 && line.back() == '\r') line.pop_back();
  ++num_line_;
  offset_ += static_cast<int64_t>(read_size);
  if (const size_t n = line.size(); n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line[n - 2] = '\n';
    line.pop_back();
  }
  return true;
}

core::Result<bool> CsvReader::Read(std::vector<std::string>& record) {
  record.clear();
  // The options are public and may change between calls, so they are checked each time, before any
  // input is consumed.
  if (comma == comment || !ValidCsvDelimiter(comma) || (comment != 0 && !ValidCsvDelimiter(comment))) {
    return core::Fail(ErrInvalidCsvDelimiter());
  }

  // Skip comment and empty lines.
  bool eof = false;
  for (;;) {
    if (!ReadLine(line_)) {
      eof = true;
      break;
    }
    // Checked just at the start of a record: inside a quoted field that spans lines, such a line
    // is data.
    if (comment != 0 && NextRune(line_) == comment) continue;
    if (line_.size() == LengthNL(line_)) continue;
    break;
  }
  if (eof) return false;

  const std::string comma_text = EncodeRune(comma);
  const size_t comma_len = comma_text.size();
  // Kept apart because num_line_ moves on when a quoted field spans lines.
  const int rec_line = num_line_;
  record_buffer_.clear();
  field_indexes_.clear();
  field_positions_.clear();
  // Line and 1-based byte column of the start of the unread rest.
  std::pair<int, int> pos{num_line_, 1};
  core::Error err;

  std::string_view line = line_;
  // Stores where the field ends in the shared buffer: fields "a" and "bc" give 1 and 3. The
  // position is passed in because a quoted field reports its opening quote, not the current place.
  auto end_field = [&](std::pair<int, int> at) {
    field_indexes_.push_back(record_buffer_.size());
    field_positions_.push_back(at);
  };

  // The unquoted branch leaves this loop with a plain break; the quoted branch sits in an inner
  // loop and has to clear more_fields to do so.
  for (bool more_fields = true; more_fields;) {
    if (trim_leading_space) {
      size_t i = 0;
      bool found = false;
      while (i < line.size()) {
        const core::DecodedRune r = core::DecodeRune(line.substr(i));
        if (!core::IsSpace(r.rune)) {
          found = true;
          break;
        }
        i += static_cast<size_t>(r.width);
      }
      // Nothing but white space is left, and that includes the line feed, which must not count as
      // a column. In "a, \n" the second field is empty and starts at column 3 - 1 + 2 = 4.
      if (!found) {
        i = line.size();
        pos.second -= static_cast<int>(LengthNL(line));
      }
      line.remove_prefix(i);
      pos.second += static_cast<int>(i);
    }

    // An empty rest comes here too, so "a," at the end of the input yields a second, empty field.
    if (line.empty() || line[0] != '"') {
      // An unquoted field runs to the next delimiter or the line end.
      const size_t i = line.find(comma_text);
      std::string_view field = line;
      if (i != std::string_view::npos) {
        field = field.substr(0, i);
      } else {
        field = field.substr(0, field.size() - LengthNL(field));
      }
      if (!lazy_quotes) {
        if (const size_t j = field.find('"'); j != std::string_view::npos) {
          // For a,b"c the field starts at column 3 and j is 1, so the fault is at column 4.
          err = core::MakeError<CsvParseError>(rec_line, num_line_, pos.second + static_cast<int>(j), ErrBareQuote());
          break;
        }
      }
      record_buffer_ += field;
      end_field(pos);
      if (i != std::string_view::npos) {
        line.remove_prefix(i + comma_len);
        pos.second += static_cast<int>(i + comma_len);
        continue;
      }
      break;
    }

    // A quoted field, possibly over several lines.
    const std::pair<int, int> field_pos = pos;
    line.remove_prefix(1);
    pos.second += 1;
    for (;;) {
      const size_t i = line.find('"');
      if (i != std::string_view::npos) {
        record_buffer_ += line.substr(0, i);
        line.remove_prefix(i + 1);
        pos.second += static_cast<int>(i + 1);
        // What follows the quote decides: another quote is an escaped one, a delimiter ends the
        // field, and the line end ends the record.
        const char32_t rn = NextRune(line);
        if (rn == '"') {
          record_buffer_ += '"';
          line.remove_prefix(1);
          pos.second += 1;
        } else if (!line.empty() && rn == comma) {
          line.remove_prefix(comma_len);
          pos.second += static_cast<int>(comma_len);
          end_field(field_pos);
          break;  // next field
        } else if (LengthNL(line) == line.size()) {
          end_field(field_pos);
          more_fields = false;
          break;
        } else if (lazy_quotes) {
          record_buffer_ += '"';
        } else {
          // The column is already past the quote, so one is taken off: "a"b reports column 3, the
          // second quote.
          err = core::MakeError<CsvParseError>(rec_line, num_line_, pos.second - 1, ErrQuote());
          more_fields = false;
          break;
        }
      } else if (!line.empty()) {
        record_buffer_ += line;
        pos.second += static_cast<int>(line.size());
        // The field goes on in the next line; line_ is reused for it.
        if (!ReadLine(line_)) line_.clear();
        // The old view refers to the previous contents of line_ and must be replaced before it is
        // used again.
        line = line_;
        if (!line.empty()) {
          pos.first += 1;
          pos.second = 1;
        }
      } else {
        // The input ended inside the quoted field.
        if (!lazy_quotes) {
          err = core::MakeError<CsvParseError>(rec_line, pos.first, pos.second, ErrQuote());
          more_fields = false;
          break;
        }
        end_field(field_pos);
        more_fields = false;
        break;
      }
    }
  }

  // This runs after a parse error too, so record holds the fields finished before the fault. Bytes
  // of an unfinished field have no end index and are left out.
  size_t pre = 0;
  record.reserve(field_indexes_.size());
  for (size_t idx : field_indexes_) {
    record.emplace_back(record_buffer_.substr(pre, idx - pre));
    pre = idx;
  }
  if (err) return core::Fail(err);
  if (fields_per_record > 0) {
    if (static_cast<int>(record.size()) != fields_per_record) {
      return core::Fail(core::MakeError<CsvParseError>(rec_line, rec_line, 1, ErrFieldCount()));
    }
  } else if (fields_per_record == 0) {
    // The first good record sets the public option itself, and later records are held to that
    // count.
    fields_per_record = static_cast<int>(record.size());
  }
  return true;
}

core::Result<std::vector<std::vector<std::string>>> CsvReader::ReadAll() {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  for (;;) {
    auto more = Read(record);
    if (!more) return core::Fail(more.error());
    if (!*more) return records;
    // The moved-from vector can be used again because Read clears it first.
    records.push_back(std::move(record));
  }
}

std::pair<int, int> CsvReader::FieldPos(size_t index) const {
  // Lines and columns count from 1, so {0, 0} cannot be mistaken for a real position.
  if (index >= field_positions_.size()) return {0, 0};
  return field_positions_[index];
}

}  // namespace platform::text
