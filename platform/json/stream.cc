#include "platform/json/stream.h"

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
    buf_.erase(0, pos_);
    base_ += pos_;
    scan_ -= pos_;
    pos_ = 0;
  }
  size_t old = buf_.size();
  buf_.resize(old + kChunk);
  in_.read(buf_.data() + old, static_cast<std::streamsize>(kChunk));
  size_t got = static_cast<size_t>(in_.gcount());
  buf_.resize(old + got);
  if (got == 0) eof_ = true;
  return got > 0;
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

core::Result<std::optional<value::Value>> Decoder::Next() {
  if (error_) return core::Fail(error_);
  // Skip space between values.
  while (true) {
    while (pos_ < buf_.size() && IsSpace(buf_[pos_])) ++pos_;
    if (pos_ < buf_.size()) break;
    if (!Fill()) {
      if (in_.bad()) {
        error_ = core::New("json: reading the stream failed");
        return core::Fail(error_);
      }
      return std::optional<value::Value>();
    }
  }
  scan_ = pos_;
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
  size_t end;
  while ((end = ScanEnd()) == std::string::npos) {
    if (!Fill()) {
      if (!in_.bad() && (buf_[pos_] != '{' && buf_[pos_] != '[' && buf_[pos_] != '"')) continue;
      error_ = core::New(in_.bad() ? "json: reading the stream failed" : "unexpected EOF");
      return core::Fail(error_);
    }
  }
  std::string_view text(buf_.data() + pos_, end - pos_);
  core::Result<value::Value> v = Parse(text, options_);
  if (!v) {
    if (const auto* se = core::As<SyntaxError>(v.error())) {
      error_ = core::MakeError<SyntaxError>(se->text(), base_ + pos_ + se->offset());
    } else {
      error_ = v.error();
    }
    return core::Fail(error_);
  }
  pos_ = end;
  return std::optional<value::Value>(std::move(*v));
}

Encoder::Encoder(std::ostream& out, WriteOptions options) : out_(out), options_(std::move(options)) {
  options_.trailing_newline = true;
}

core::Status Encoder::Encode(const value::Value& v) {
  buf_.clear();
  if (core::Status s = Append(buf_, v, options_); s) return s;
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  if (!out_) return core::New("json: writing the stream failed");
  return {};
}

}  // namespace platform::json
