// The one walk of the JSON grammar: a pull tokenizer over a whole text.
// The tree builder, the checker, the record reader and the writer's kept
// text all read through it, so that strings, numbers, nesting and every
// syntax error (Go's texts and offsets) are made in one place.
//
//   Tokenizer t(text, options, /*whole=*/true);
//   for (Token k = t.Next(); k != Token::kEnd; k = t.Next()) {
//     if (k == Token::kError) return t.error();
//     ...  // t.text() for keys, strings and numbers
//   }
//
// Internal to platform/json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/json/reader.h"
#include "platform/value/value.h"

namespace platform::json::detail {

// A number's text (valid JSON grammar) as the number mode reads it; past
// the largest float64 an error where numbers are floats.
core::Result<value::Value> NumberFromText(std::string_view text, bool integer, NumberMode mode);

enum class Token : uint8_t {
  kBeginObject,
  kEndObject,
  kBeginArray,
  kEndArray,
  kKey,  // an object member's name; its colon is read too
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,    // the top-level value is over (and, for a whole text, nothing follows)
  kError,  // error() tells; every later call answers kError again
};

class Tokenizer {
 public:
  // whole: nothing but space may follow the top-level value; otherwise the
  // tokens end with it and the rest is left.
  Tokenizer(std::string_view text, const ReadOptions& options, bool whole = true)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), options_(options), whole_(whole) {}

  Token Next();
  // Reads every token to the end: whether the text is well formed (error()
  // tells otherwise). The loop a whole text is checked with before it is
  // read, with the step in line.
  bool Check();
  // Passes the rest of the value that the token just read begins (nothing
  // for a scalar); false on a syntax error.
  bool SkipRest(Token first);

  // Of the last token: a key's or string's contents (escapes read; valid
  // until the next key or string of the same kind), a number's text.
  std::string_view text() const { return text_; }
  // Whether the last number has neither fraction nor exponent, and whether
  // the last key or string was read without escapes or bytes past ASCII.
  bool integer() const { return integer_; }
  bool plain() const { return plain_; }
  // Where the last token starts, and where reading stands: just past the
  // last token.
  const char* token_start() const { return token_start_; }
  const char* position() const { return p_; }
  const char* begin() const { return begin_; }
  // The containers open.
  size_t depth() const { return open_.size(); }
  // After kEnd: the bytes of the top-level value, trailing space excluded.
  size_t value_end() const { return static_cast<size_t>(value_end_ - begin_); }
  const core::Error& error() const { return error_; }
  const ReadOptions& options() const { return options_; }

 private:
  enum class State : uint8_t { kValue, kFirstKey, kFirstItem, kAfterValue, kDone };

  size_t Offset() const { return static_cast<size_t>(p_ - begin_); }
  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  Token Fail(core::Error err);
  core::Error Eof() const;
  // The character at p_ is unexpected; Go counts it as read. Input ending
  // inside a token reads as a space there, as Go's scanner sees it.
  core::Error Bad(std::string_view context) const;

  Token NextToken();
  Token ValueToken();
  Token Key();
  Token AfterValue(Token t);
  // The string at p_ (its opening quote) into text_, through scratch when
  // it holds escapes or bytes past ASCII; false on a syntax error.
  bool String(std::string& scratch);
  // String past a plain prefix (from start): escapes or bytes past ASCII.
  bool StringRest(const char* start, std::string& scratch);
  core::Status Escapes(std::string& out);
  bool Number();
  bool Literal(std::string_view word);

  const char* p_;
  const char* begin_;
  const char* end_;
  const ReadOptions& options_;
  bool whole_;
  State state_ = State::kValue;
  // Whether each open container is an object (1) or an array (0),
  // innermost last: bytes, which the first sixteen levels hold without an
  // allocation and each token reads without bit arithmetic (5% fewer
  // instructions than a std::vector<bool> in model_bench's
  // BM_WorkloadPageDecode and in `get workloads -o json`).
  std::string open_;
  std::string_view text_;
  bool integer_ = false;
  bool plain_ = false;
  const char* token_start_ = nullptr;
  const char* value_end_ = nullptr;
  std::string key_scratch_, string_scratch_;
  core::Error error_;
};

}  // namespace platform::json::detail
