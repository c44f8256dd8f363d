#include "platform/json/tokenizer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/format.h"
#include "platform/core/quote.h"
#include "platform/json/utf8.h"

namespace platform::json::detail {

using value::Value;

namespace {

// Go's quoteChar: the byte taken as a rune, quoted in single quotes.
std::string QuoteChar(unsigned char c) { return core::QuoteRune(static_cast<char32_t>(c)); }

// Lookup of the bytes a string scan can skip: anything but '"', '\\',
// control characters and non-ASCII.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// The end of the run of plain string bytes at p: sixteen at a time where
// the processor compares sixteen at once (every x86-64 one does). Strings
// are most of a document's bytes: json_bench's BM_Read shows the gain.
inline const char* SkipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote16 = _mm_set1_epi8('"');
  const __m128i slash16 = _mm_set1_epi8('\\');
  // Signed, bytes of 0x80 and above are below zero: one comparison finds
  // control characters and non-ASCII bytes alike.
  const __m128i space16 = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote16), _mm_cmpeq_epi8(v, slash16)), _mm_cmplt_epi8(v, space16));
    if (int mask = _mm_movemask_epi8(special)) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The longest number text without an exponent that reads as a finite
// float64 whatever its digits: the largest float has 309 integer digits.
constexpr size_t kFloatDigits = 308;

}  // namespace

core::Result<Value> NumberFromText(std::string_view text, bool integer, NumberMode mode) {
  switch (mode) {
    case NumberMode::kExact: return Value::Number(text);
    case NumberMode::kKubernetes:
      if (integer) {
        int64_t i;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
        if (ec == std::errc() && ptr == text.data() + text.size()) return Value::Int(i, value::NumType::kInt64);
      }
      [[fallthrough]];
    case NumberMode::kFloat64: {
      double d = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero in Go; overflow is an error.
        std::optional<double> approx = Value::Number(text).ToDouble();
        if (approx && std::isinf(*approx))
          return core::Fail("json: cannot unmarshal number " + std::string(text) + " into Go value of type float64");
        d = approx.value_or(0);
      }
      return Value(d);
    }
  }
  return Value::Number(text);
}

core::Error Tokenizer::Eof() const { return core::MakeError<SyntaxError>("unexpected end of JSON input", Offset()); }

core::Error Tokenizer::Bad(std::string_view context) const {
  if (p_ >= end_) return core::MakeError<SyntaxError>("invalid character ' ' " + std::string(context), Offset());
  return core::MakeError<SyntaxError>(
      "invalid character " + QuoteChar(static_cast<unsigned char>(*p_)) + " " + std::string(context), Offset() + 1);
}

Token Tokenizer::Fail(core::Error err) {
  error_ = std::move(err);
  return Token::kError;
}

// The steps of a token are forced in line into NextToken, and it into
// Check and SkipRest: listing_bench's BM_GetWorkloadsJSON shows the gain.
[[gnu::always_inline]] inline bool Tokenizer::String(std::string& scratch) {
  const char* start = ++p_;
  p_ = SkipPlain(p_, end_);
  if (p_ < end_ && *p_ == '"') {
    text_ = std::string_view(start, static_cast<size_t>(p_ - start));
    plain_ = true;
    ++p_;
    return true;
  }
  return StringRest(start, scratch);
}

bool Tokenizer::StringRest(const char* start, std::string& scratch) {
  plain_ = false;
  scratch.assign(start, static_cast<size_t>(p_ - start));
  if (core::Status s = Escapes(scratch); s) {
    Fail(s);
    return false;
  }
  text_ = scratch;
  return true;
}

[[gnu::always_inline]] inline Token Tokenizer::AfterValue(Token t) {
  if (open_.empty()) {
    state_ = State::kDone;
    value_end_ = p_;
  } else {
    state_ = State::kAfterValue;
  }
  return t;
}

[[gnu::always_inline]] inline Token Tokenizer::Key() {
  if (p_ >= end_) return Fail(Eof());
  if (*p_ != '"') return Fail(Bad("looking for beginning of object key string"));
  token_start_ = p_;
  if (!String(key_scratch_)) return Token::kError;
  SkipSpace();
  if (p_ >= end_) return Fail(Eof());
  if (*p_ != ':') return Fail(Bad("after object key"));
  ++p_;
  state_ = State::kValue;
  return Token::kKey;
}

[[gnu::always_inline]] inline Token Tokenizer::ValueToken() {
  if (p_ >= end_) return Fail(Eof());
  token_start_ = p_;
  const char c = *p_;
  switch (c) {
    case '{':
    case '[': {
      if (open_.size() >= options_.max_depth)
        return Fail(core::MakeError<SyntaxError>(
            "invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " exceeded max depth", Offset() + 1));
      const bool object = c == '{';
      open_.push_back(object ? 1 : 0);
      ++p_;
      state_ = object ? State::kFirstKey : State::kFirstItem;
      return object ? Token::kBeginObject : Token::kBeginArray;
    }
    case '"':
      if (!String(string_scratch_)) return Token::kError;
      return AfterValue(Token::kString);
    case 't': return Literal("true") ? AfterValue(Token::kTrue) : Token::kError;
    case 'f': return Literal("false") ? AfterValue(Token::kFalse) : Token::kError;
    case 'n': return Literal("null") ? AfterValue(Token::kNull) : Token::kError;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Number() ? AfterValue(Token::kNumber) : Token::kError;
      return Fail(Bad("looking for beginning of value"));
  }
}

[[gnu::always_inline]] inline Token Tokenizer::NextToken() {
  if (error_) return Token::kError;
  SkipSpace();
  switch (state_) {
    case State::kValue: return ValueToken();
    case State::kFirstKey:
    case State::kFirstItem: {
      if (p_ >= end_) return Fail(Eof());
      const bool object = state_ == State::kFirstKey;
      if (*p_ == (object ? '}' : ']')) break;
      return object ? Key() : ValueToken();
    }
    case State::kAfterValue: {
      if (p_ >= end_) return Fail(Eof());
      const bool object = open_.back() != 0;
      if (*p_ == ',') {
        ++p_;
        SkipSpace();
        return object ? Key() : ValueToken();
      }
      if (*p_ != (object ? '}' : ']')) return Fail(Bad(object ? "after object key:value pair" : "after array element"));
      break;
    }
    case State::kDone:
      if (whole_ && p_ < end_) return Fail(Bad("after top-level value"));
      return Token::kEnd;
  }
  // The innermost container closes.
  token_start_ = p_++;
  const bool object = open_.back() != 0;
  open_.pop_back();
  return AfterValue(object ? Token::kEndObject : Token::kEndArray);
}

Token Tokenizer::Next() { return NextToken(); }

bool Tokenizer::Check() {
  for (Token t = NextToken(); t != Token::kEnd; t = NextToken()) {
    if (t == Token::kError) return false;
  }
  return true;
}

bool Tokenizer::SkipRest(Token first) {
  if (first != Token::kBeginObject && first != Token::kBeginArray) return first != Token::kError;
  const size_t depth = open_.size();
  while (open_.size() >= depth) {
    if (NextToken() == Token::kError) return false;
  }
  return true;
}

// Continues a string after its plain prefix (already in out): escapes,
// UTF-8 checks, up to and past the closing quote.
core::Status Tokenizer::Escapes(std::string& out) {
  while (true) {
    if (p_ >= end_) return Eof();
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return {};
    }
    if (c < 0x20) return Bad("in string literal");
    if (c == '\\') {
      ++p_;
      if (p_ >= end_) return Bad("in string escape code");
      switch (*p_) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto read_hex = [&](uint32_t& cp) -> core::Status {
            cp = 0;
            for (int i = 0; i < 4; ++i) {
              ++p_;
              int h = p_ < end_ ? HexValue(*p_) : -1;
              if (h < 0) return Bad("in \\u hexadecimal character escape");
              cp = cp * 16 + static_cast<uint32_t>(h);
            }
            return {};
          };
          uint32_t cp;
          if (core::Status s = read_hex(cp); s) return s;
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate combines with a following \u low surrogate;
            // alone it reads as U+FFFD, as in Go.
            if (end_ - p_ >= 7 && p_[1] == '\\' && p_[2] == 'u') {
              const char* save = p_;
              p_ += 2;
              uint32_t low;
              if (core::Status s = read_hex(low); s) return s;
              if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              } else {
                p_ = save;
                cp = 0xFFFD;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          core::AppendRune(out, cp);
          break;
        }
        default: return Bad("in string escape code");
      }
      ++p_;
      continue;
    }
    if (c < 0x80) {
      const char* run = p_;
      p_ = SkipPlain(p_, end_);
      out.append(run, static_cast<size_t>(p_ - run));
      continue;
    }
    size_t n = ValidUtf8Length(p_, end_);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++p_;
    } else {
      out.append(p_, n);
      p_ += n;
    }
  }
}

bool Tokenizer::Number() {
  const char* start = p_;
  auto bad = [this](std::string_view context) {
    Fail(Bad(context));
    return false;
  };
  integer_ = true;
  if (*p_ == '-') {
    ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return bad("in numeric literal");
  }
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    integer_ = false;
    ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return bad("after decimal point in numeric literal");
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  bool exponent = false;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integer_ = false;
    exponent = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return bad("in exponent of numeric literal");
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  text_ = std::string_view(start, static_cast<size_t>(p_ - start));
  // Where numbers are floats, one past the largest float is an error even
  // in a value nobody reads; without an exponent that takes more digits
  // than kFloatDigits (which also covers every integer int64 holds), and
  // shorter ones are not read twice (json_bench's BM_Read/float64).
  if (options_.numbers != NumberMode::kExact && (exponent || text_.size() > kFloatDigits)) {
    core::Result<Value> v = NumberFromText(text_, integer_, options_.numbers);
    if (!v) {
      Fail(v.error());
      return false;
    }
  }
  return true;
}

bool Tokenizer::Literal(std::string_view word) {
  // p_ is at the first letter, which matched.
  for (size_t i = 1; i < word.size(); ++i) {
    ++p_;
    if (p_ >= end_ || *p_ != word[i]) {
      Fail(Bad("in literal " + std::string(word) + " (expecting " + QuoteChar(static_cast<unsigned char>(word[i])) +
               ")"));
      return false;
    }
  }
  ++p_;
  return true;
}

}  // namespace platform::json::detail
