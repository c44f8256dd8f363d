// Streams of JSON values: newline-delimited JSON and, like Go's
// json.Decoder, any whitespace-separated concatenation of values.
//
//   json::Decoder in(std::cin);
//   while (true) {
//     auto next = in.Next();
//     if (!next) return next.error();
//     if (!*next) break;            // end of stream
//     use(**next);
//   }
//
//   json::Encoder out(std::cout);   // one compact value a line
//   if (auto err = out.Encode(v)) ...
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/value/value.h"

namespace platform::json {

// Reads one value after another; only the bytes of the value in hand are
// buffered. Offsets in syntax errors count from the start of the stream. An
// error is final: later calls return it again.
class Decoder {
 public:
  explicit Decoder(std::istream& in, ReadOptions options = {});

  // The next value, or std::nullopt once the stream holds only space.
  core::Result<std::optional<value::Value>> Next();

  // The next value decoded into out as Unmarshal would (straight from the
  // text where the type allows), false once the stream holds only space.
  // A syntax error is final; a binding error is not: the value is consumed
  // and the stream goes on after it.
  template <class T>
  core::Result<bool> NextInto(T& out, const value::BindOptions& bind = {}) {
    core::Result<std::optional<std::string_view>> text = NextText();
    if (!text) return core::Fail(text.error());
    if (!*text) return false;
    core::Status s = Unmarshal(**text, out, DecodeOptions{options_, bind});
    if (s && core::As<SyntaxError>(s)) return core::Fail(Fail(Rebase(s)));
    if (s && !core::As<value::BindError>(s) && !core::As<value::UnknownFieldError>(s)) {
      // What the reader itself refused (a number out of range) is final,
      // as Next makes it; what binding refused is the caller's.
      if (!Parse(**text, options_)) return core::Fail(Fail(s));
    }
    Consume(**text);
    if (s) return core::Fail(s);
    return true;
  }

  // Whether another value follows: the next character after white space
  // exists and is neither ']' nor '}' (Go's Decoder.More).
  core::Result<bool> More();

  // Elements of an array one at a time, so that a long array is never held
  // whole: when the next value is an array, BeginArray consumes its '[' and
  // answers true; Next then yields its elements (reading the commas between
  // them) while More holds, and EndArray reads the closing ']'. Anything
  // else next is left for Next, and BeginArray answers false.
  core::Result<bool> BeginArray();
  core::Status EndArray();

  // Bytes taken from the stream so far, up to the end of the last value.
  size_t offset() const { return base_ + pos_; }

 private:
  bool Fill();
  // Finds where the value starting at pos_ ends; npos while more input is
  // needed.
  size_t ScanEnd();
  // Skips white space; the next character, or std::nullopt at the end.
  core::Result<std::optional<char>> Peek();
  core::Error Fail(core::Error err);
  // The text of the next value, buffered whole; std::nullopt at the end.
  core::Result<std::optional<std::string_view>> NextText();
  // A syntax error of the text in hand with its offset in the stream.
  core::Error Rebase(const core::Error& err) const;
  // Moves past the value whose text NextText gave.
  void Consume(std::string_view text) { pos_ = static_cast<size_t>(text.data() + text.size() - buf_.data()); }

  std::istream& in_;
  ReadOptions options_;
  std::string buf_;
  size_t pos_ = 0;   // start of unread input in buf_
  size_t base_ = 0;  // stream offset of buf_[0]
  bool eof_ = false;
  core::Error error_;
  // Inside an array that BeginArray opened; first_element_ until the first
  // element has been read.
  bool in_array_ = false;
  bool first_element_ = true;
  // Scanner state, kept across refills so a long value is scanned once.
  size_t scan_ = 0;
  size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// Writes each value followed by a newline (json.Encoder's Encode).
class Encoder {
 public:
  explicit Encoder(std::ostream& out, WriteOptions options = {});
  core::Status Encode(const value::Value& v);

 private:
  std::ostream& out_;
  WriteOptions options_;
  std::string buf_;
};

}  // namespace platform::json
