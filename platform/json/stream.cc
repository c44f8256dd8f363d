/*
 * Cuts an input stream into the texts of single JSON values, and writes values out one to a line.
 * Next asks NextText for a text: Peek skips white space, ScanEnd looks for the end of the value,
 * and Fill brings in more bytes until that end is found, so Parse sees a whole value. The text is
 * a view into buf_, good only until Fill next changes the buffer. The first error is kept in
 * error_, and later reads return it.
 */
#include "platform/json/stream.h"

#include <algorithm>

#include "platform/core/quote.h"

namespace platform::json {

namespace {
constexpr size_t kChunk = 64 * 1024;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDelimiter(char c) {
  return IsSpace(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}
}  // namespace

Decoder::Decoder(std::istream& in, ReadOptions options) : in_(in), options_(options) {}

bool Decoder::Fill() {
  if (eof_) return false;
  // Drop what has been consumed before growing the buffer.
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    // Erasing only once half the buffer is consumed keeps the copying low. base_ grows by what is
    // dropped, so base_ + pos_ remains the stream offset, and scan_ shifts too because NextText
    // can call this in the middle of a scan.
    buf_.erase(0, pos_);
    base_ += pos_;
    scan_ -= pos_;
    pos_ = 0;
  }
  // Waits for one byte only, then takes what else has arrived: a value of
  // a live stream is handed out as soon as it is complete, not when a
  // whole chunk has come in.
  int first = in_.get();
  if (first == std::char_traits<char>::eof()) {
    eof_ = true;
    return false;
  }
  size_t old = buf_.size();
  // Room for a full chunk is made first, then cut back to what arrived: with 9 more bytes ready
  // after the first, buf_ grows by 10.
  buf_.resize(old + kChunk);
  buf_[old] = static_cast<char>(first);
  std::streamsize more = in_.readsome(buf_.data() + old + 1, static_cast<std::streamsize>(kChunk - 1));
  buf_.resize(old + 1 + static_cast<size_t>(std::max<std::streamsize>(more, 0)));
  return true;
}

size_t Decoder::ScanEnd() {
  char first = buf_[pos_];
  if (first != '{' && first != '[' && first != '"') {
    // A number or literal ends at the next delimiter or at end of input;
    // a stray delimiter is handed to the parser alone for its error.
    if (IsDelimiter(first)) return pos_ + 1;
    while (scan_ < buf_.size() && !IsDelimiter(buf_[scan_])) ++scan_;
    if (scan_ < buf_.size() || eof_) return scan_;
    return std::string::npos;
  }
  // Brackets within strings are not counted, and the kinds are not matched: {"a":1] is cut as one
  // value and left for the parser to refuse.
  for (; scan_ < buf_.size(); ++scan_) {
    char c = buf_[scan_];
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        if (depth_ == 0) return ++scan_;
      }
      continue;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      if (depth_ == 0 || --depth_ == 0) return ++scan_;
    }
  }
  return std::string::npos;
}

core::Error Decoder::Fail(core::Error err) {
  error_ = std::move(err);
  return error_;
}

core::Result<std::optional<char>> Decoder::Peek() {
  if (error_) return core::Fail(error_);
  while (true) {
    while (pos_ < buf_.size() && IsSpace(buf_[pos_])) ++pos_;
    if (pos_ < buf_.size()) return std::optional<char>(buf_[pos_]);
    if (!Fill()) {
      // get() returns eof for a broken stream as well, so bad() tells the two apart. A plain end
      // is not stored as an error.
      if (in_.bad()) return core::Fail(Fail(core::New("json: reading the stream failed")));
      return std::optional<char>();
    }
  }
}

core::Result<bool> Decoder::More() {
  auto c = Peek();
  if (!c) return core::Fail(c.error());
  // A comma also answers true. It stays unread here, since NextText checks and consumes it.
  return c->has_value() && **c != ']' && **c != '}';
}

core::Result<bool> Decoder::BeginArray() {
  auto c = Peek();
  if (!c) return core::Fail(c.error());
  if (!c->has_value() || **c != '[') return false;
  ++pos_;
  in_array_ = true;
  first_element_ = true;
  return true;
}

core::Status Decoder::EndArray() {
  auto c = Peek();
  if (!c) return c.error();
  if (!c->has_value()) return Fail(core::New("unexpected EOF"));
  if (**c != ']') {
    return Fail(core::MakeError<SyntaxError>(
        "invalid character " + core::QuoteRune(static_cast<unsigned char>(**c)) + " after array element",
        base_ + pos_ + 1));
  }
  ++pos_;
  in_array_ = false;
  return {};
}

core::Error Decoder::Rebase(const core::Error& err) const {
  if (const auto* se = core::As<SyntaxError>(err))
    return core::MakeError<SyntaxError>(se->text(), base_ + pos_ + se->offset());
  return err;
}

core::Result<std::optional<value::Value>> Decoder::Next() {
  core::Result<std::optional<std::string_view>> text = NextText();
  if (!text) return core::Fail(text.error());
  if (!*text) return std::optional<value::Value>();
  core::Result<value::Value> v = Parse(**text, options_);
  // Rebase needs pos_ at the start of the value, so it runs before Consume. For a value starting
  // at stream offset 8, an error at 6 within it is reported at 14.
  if (!v) return core::Fail(Fail(Rebase(v.error())));
  Consume(**text);
  return std::optional<value::Value>(std::move(*v));
}

core::Result<std::optional<std::string_view>> Decoder::NextText() {
  if (error_) return core::Fail(error_);
  if (in_array_ && !first_element_) {
    // Elements after the first follow a comma.
    auto c = Peek();
    if (!c) return core::Fail(c.error());
    if (!c->has_value()) return core::Fail(Fail(core::New("unexpected EOF")));
    if (**c != ',') {
      return core::Fail(Fail(core::MakeError<SyntaxError>(
          "invalid character " + core::QuoteRune(static_cast<unsigned char>(**c)) + " after array element",
          base_ + pos_ + 1)));
    }
    ++pos_;
  }
  first_element_ = false;
  auto c = Peek();
  if (!c) return core::Fail(c.error());
  if (!c->has_value()) return std::optional<std::string_view>();
  scan_ = pos_;
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
  size_t end;
  while ((end = ScanEnd()) == std::string::npos) {
    if (!Fill()) {
      // A number or literal may end with the input. Fill has just set eof_, so the next ScanEnd
      // returns the end of "42" instead of npos, while an open string or bracket is an error.
      if (!in_.bad() && (buf_[pos_] != '{' && buf_[pos_] != '[' && buf_[pos_] != '"')) continue;
      error_ = core::New(in_.bad() ? "json: reading the stream failed" : "unexpected EOF");
      return core::Fail(error_);
    }
  }
  return std::optional<std::string_view>(std::string_view(buf_.data() + pos_, end - pos_));
}

Encoder::Encoder(std::ostream& out, WriteOptions options) : out_(out), options_(std::move(options)) {
  options_.trailing_newline = true;
}

core::Status Encoder::Encode(const value::Value& v) {
  buf_.clear();
  // The value is built in buf_ first, so one that cannot be encoded leaves nothing half-written in
  // the stream.
  if (core::Status s = Append(buf_, v, options_); s) return s;
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  if (!out_) return core::New("json: writing the stream failed");
  return {};
}

}  // namespace platform::json
