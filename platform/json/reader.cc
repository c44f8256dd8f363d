#include "platform/json/reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/format.h"
#include "platform/core/out_of_memory.h"
#include "platform/core/quote.h"
#include "platform/json/utf8.h"

namespace platform::json {

using value::List;
using value::Map;
using value::Value;

std::string SyntaxError::Message() const {
  if (text_ == "unexpected end of JSON input") return text_;
  return text_ + " at offset " + std::to_string(offset_);
}

core::Status WrapBindError(core::Status status) {
  if (!status) return status;
  if (core::As<value::BindError>(status) || core::As<value::UnknownFieldError>(status))
    return core::Wrap(status, "json");
  return status;
}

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
// the processor compares sixteen at once (every x86-64 one does), and the
// last few bytes, or all of them elsewhere, one at a time.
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

// A number's text (valid JSON grammar) as the number mode reads it.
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

// The reader of JSON text. Run reads one value into a Value tree, or with
// check_only only checks it, building nothing (the first pass of decoding
// straight into C++ types). Over text so checked, the parser is also the
// DataReader that the types' codecs read from.
class Parser final : public value::DataReader {
 public:
  Parser(std::string_view text, const ReadOptions& options, bool check_only = false)
      : p_(text.data()),
        begin_(text.data()),
        end_(text.data() + text.size()),
        options_(options),
        check_only_(check_only) {}

  core::Result<Value> Run(bool whole, size_t* consumed);
  // After a check: whether the text needs the Value tree to bind as it
  // always has, because an object repeats a key (the tree keeps its first
  // place and last value) or spells one with escapes.
  bool needs_values() const { return needs_values_; }

  // Reading text that was not checked first: every piece read is checked
  // as it is read, and anything the check pass would refuse or send the
  // tree's way (a syntax error, too deep a nesting, a repeated or escaped
  // key) stops the reading: failed() then tells, and from there on the
  // reader gives nothing (no keys, no items, nulls).
  void CheckAsRead() { one_pass_ = true; }
  // Over checked text in which an object repeats a key: a plain map (read
  // through BeginMap) is handed each key once, with its last value, as the
  // tree would hold it; a record's map (BeginKnownKeys) gets every key, so
  // that a member that comes twice is read into what the first made.
  void DedupMaps() { dedup_maps_ = true; }
  bool failed() const { return failed_; }
  // Whether the reading ended after one whole value, nothing open.
  bool AtValueEnd() const { return !failed_ && depth_ == 0; }
  const char* position() const { return p_; }
  bool OnlySpaceLeft() {
    SkipSpace();
    return p_ >= end_;
  }

  Next Peek() override;
  core::Status ReadValue(Value& out) override;
  std::string_view ReadString() override;
  void BeginMap() override;
  bool NextKey(std::string_view& key) override;
  void BeginKnownKeys() override;
  void RepeatedKey() override {
    if (one_pass_) Stop();
  }
  void BeginList() override;
  bool NextItem() override;
  void Skip() override;
  bool ReadRaw(std::string_view& text) override;

 private:
  // An open array or object: its items so far are values_ (entries_ for
  // an object) from first on, so a container is allocated once, at its
  // exact size, when it closes.
  struct Frame {
    bool object;
    size_t first;
  };

  size_t Offset() const { return static_cast<size_t>(p_ - begin_); }

  core::Error Eof() { return core::MakeError<SyntaxError>("unexpected end of JSON input", Offset()); }
  // The character at p_ is unexpected; Go counts it as read. Input ending
  // inside a token reads as a space there, as Go's scanner sees it.
  core::Error Bad(std::string_view context) {
    if (p_ >= end_) return core::MakeError<SyntaxError>("invalid character ' ' " + std::string(context), Offset());
    return core::MakeError<SyntaxError>(
        "invalid character " + QuoteChar(static_cast<unsigned char>(*p_)) + " " + std::string(context), Offset() + 1);
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Stops a reading that checks as it reads; false, for NextKey and NextItem.
  bool Stop() {
    failed_ = true;
    return false;
  }
  // The end of a map or list that NextKey or NextItem reached.
  void EndMap();
  bool NextKeyOnce(std::string_view& key);
  // The keys of the map opening at p_ that come more than once, with how
  // many times each comes after its first (DedupMaps).
  std::unordered_map<std::string, size_t> RepeatedKeysAhead();
  // Checks the value at p_ as the check pass would, without making it;
  // with keys false, a key repeated or spelt with escapes inside it does
  // not count, as for a value skipped, whose keys bind nothing either way.
  void CheckValue(bool keys);
  // The walk of CheckValue(false): whether the value at p_ is one that the
  // check pass takes, p_ then past it. Nothing is made and no key noted;
  // strings, numbers and literals are read as the check pass reads them.
  bool PassChecked();
  // Passes the string at p_ (its opening quote): a plain one in line, the
  // rest through the check pass's reading of escapes.
  bool PassString();
  // Passes an object key, the space after it and its colon.
  bool PassKey();

  Value MakeString(std::string_view s) { return arena_ ? arena_->String(s) : Value(s); }
  core::Status ParseKey();
  core::Status ParseStringValue(Value& out);
  core::Status ScanStringEscapes(std::string& out);
  core::Status ParseNumber(Value& out);
  core::Status ParseLiteral(std::string_view word, Value v, Value& out);
  core::Status ParseValue(Value& out);

  Value CloseList(const Frame& f);
  Value CloseMap(const Frame& f);

 public:
  // Hands the text's pages back to the system once the reader is past
  // them (see ParseTaking).
  void ReleaseAsRead() {
    released_ = begin_;
    release_next_ = begin_ + kReleaseStep;
  }

 private:
  static constexpr size_t kReleaseStep = size_t{256} << 10;
  void ReleaseRead();

  const char* p_;
  const char* begin_;
  const char* end_;
  const ReadOptions& options_;
  std::vector<Frame> stack_;
  std::vector<Value> values_;
  std::vector<Map::Entry> entries_;
  std::string scratch_;
  bool check_only_;
  bool needs_values_ = false;
  // Whether checking notes the keys of objects (see CheckValue).
  bool track_keys_ = true;
  // The keys of the open objects while checking.
  std::vector<std::string_view> keys_;
  // Where the tree's payloads go while Run builds one, and the long keys
  // made so far, shared by their repetitions.
  value::ValueArena* arena_ = nullptr;
  value::KeyCache key_cache_;
  // What ReleaseAsRead has handed back so far, and where the next step
  // starts; never reached unless asked for.
  const char* released_ = nullptr;
  const char* release_next_ = end_;
  // Reading piece by piece: how deep the maps and lists are open (added to
  // the depth of what a nested Run reads), and whether the last call opened
  // one (its first key or item comes without a comma).
  size_t depth_ = 0;
  bool after_open_ = false;
  bool one_pass_ = false;
  bool failed_ = false;
  // Reading checked text whose objects may repeat a key (DedupMaps): for
  // each open map, the keys it holds more than once and how many more
  // times each comes, empty for a record's map or one without repeats.
  bool dedup_maps_ = false;
  bool opening_record_ = false;
  std::vector<std::unordered_map<std::string, size_t>> later_keys_;
  // Whether Run reads one value of a larger text (ReadValue): its tree's
  // blocks then start small and grow, rather than being sized by the rest
  // of the text, which each small record read from a long page would keep
  // a 64 KB block for.
  bool part_ = false;
  // Where each open map's keys start in keys_, while checking as reading,
  // or kCallerKeys for a map whose reader tells its keys apart itself.
  static constexpr size_t kCallerKeys = SIZE_MAX;
  std::vector<size_t> key_frames_;
  // The open containers of PassChecked, kept for their room.
  std::vector<bool> pass_stack_;
};

// Whether keys holds one key twice.
bool HasRepeat(std::span<const std::string_view> keys) {
  if (keys.size() <= 16) {
    for (size_t i = 1; i < keys.size(); ++i) {
      std::string_view key = keys[i];
      for (size_t j = 0; j < i; ++j) {
        // Lengths and first bytes tell most keys apart without a
        // call to compare them.
        std::string_view other = keys[j];
        if (other.size() != key.size() || (!key.empty() && other[0] != key[0])) continue;
        if (key == other) return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

void Parser::ReleaseRead() {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: the first and last may hold what the allocator keeps
  // around the text.
  uintptr_t from = (reinterpret_cast<uintptr_t>(released_) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(p_) & ~(page - 1);
  if (to > from) {
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    released_ = reinterpret_cast<const char*>(to);
  }
  release_next_ = p_ + kReleaseStep;
}

// Reads an object key into a new entry whose value is still to come.
core::Status Parser::ParseKey() {
  // p_ is at the opening quote.
  const char* start = ++p_;
  p_ = SkipPlain(p_, end_);
  if (check_only_) {
    if (p_ < end_ && *p_ == '"') {
      if (track_keys_) keys_.emplace_back(start, static_cast<size_t>(p_ - start));
      ++p_;
      return {};
    }
    scratch_.clear();
    if (core::Status s = ScanStringEscapes(scratch_); s) return s;
    if (track_keys_) {
      needs_values_ = true;
      keys_.emplace_back(start, static_cast<size_t>(p_ - start));
    }
    return {};
  }
  if (p_ < end_ && *p_ == '"') {
    entries_.emplace_back(key_cache_.Get(std::string_view(start, static_cast<size_t>(p_ - start))), Value());
    ++p_;
    return {};
  }
  scratch_.assign(start, static_cast<size_t>(p_ - start));
  if (core::Status s = ScanStringEscapes(scratch_); s) return s;
  entries_.emplace_back(key_cache_.Get(scratch_), Value());
  return {};
}

core::Status Parser::ParseStringValue(Value& out) {
  const char* start = ++p_;
  p_ = SkipPlain(p_, end_);
  if (check_only_) {
    if (p_ < end_ && *p_ == '"') {
      ++p_;
      return {};
    }
    scratch_.clear();
    return ScanStringEscapes(scratch_);
  }
  if (p_ < end_ && *p_ == '"') {
    out = MakeString(std::string_view(start, static_cast<size_t>(p_ - start)));
    ++p_;
    return {};
  }
  scratch_.assign(start, static_cast<size_t>(p_ - start));
  if (core::Status s = ScanStringEscapes(scratch_); s) return s;
  out = MakeString(scratch_);
  return {};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Continues a string after its plain prefix (already in out): escapes,
// UTF-8 checks, up to and past the closing quote.
core::Status Parser::ScanStringEscapes(std::string& out) {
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
      char e = *p_;
      switch (e) {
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

// The longest number text without an exponent that reads as a finite
// float64 whatever its digits: the largest float has 309 integer digits.
constexpr size_t kFloatDigits = 308;

core::Status Parser::ParseNumber(Value& out) {
  const char* start = p_;
  bool integer = true;
  if (*p_ == '-') {
    ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return Bad("in numeric literal");
  }
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    integer = false;
    ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return Bad("after decimal point in numeric literal");
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  bool exponent = false;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integer = false;
    exponent = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return Bad("in exponent of numeric literal");
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  std::string_view text(start, static_cast<size_t>(p_ - start));
  // Only reading as a float can fail, and only past the largest float:
  // without an exponent that takes more digits than kFloatDigits (which
  // also covers every integer that int64 holds).
  if (check_only_ && (options_.numbers == NumberMode::kExact || (!exponent && text.size() <= kFloatDigits))) return {};
  if (arena_ && options_.numbers == NumberMode::kExact) {
    out = arena_->Number(text);
    return {};
  }
  core::Result<Value> v = NumberFromText(text, integer, options_.numbers);
  if (!v) return v.error();
  out = std::move(*v);
  return {};
}

core::Status Parser::ParseLiteral(std::string_view word, Value v, Value& out) {
  // p_ is at the first letter, which matched.
  for (size_t i = 1; i < word.size(); ++i) {
    ++p_;
    if (p_ >= end_ || *p_ != word[i]) {
      return Bad("in literal " + std::string(word) + " (expecting " + QuoteChar(static_cast<unsigned char>(word[i])) +
                 ")");
    }
  }
  ++p_;
  out = std::move(v);
  return {};
}

Value Parser::CloseList(const Frame& f) {
  if (check_only_) return Value();
  List items;
  items.reserve(values_.size() - f.first);
  for (size_t i = f.first; i < values_.size(); ++i) items.push_back(std::move(values_[i]));
  values_.resize(f.first);
  return arena_ ? arena_->MakeList(std::move(items)) : Value(std::move(items));
}

Value Parser::CloseMap(const Frame& f) {
  if (check_only_) {
    if (!track_keys_) return Value();
    std::span<const std::string_view> keys = std::span<const std::string_view>(keys_).subspan(f.first);
    if (!needs_values_) needs_values_ = HasRepeat(keys);
    keys_.resize(f.first);
    return Value();
  }
  std::span<Map::Entry> entries = std::span<Map::Entry>(entries_).subspan(f.first);
  Value out = arena_ ? arena_->MapFrom(entries) : Value::MapFrom(entries);
  entries_.resize(f.first);
  return out;
}

core::Result<Value> Parser::Run(bool whole, size_t* consumed) {
  std::optional<value::ValueArena> arena;
  if (!check_only_) {
    arena.emplace(part_ ? 0 : static_cast<size_t>(end_ - p_));
    arena_ = &*arena;
  }
  struct Unset {
    value::ValueArena*& arena;
    ~Unset() { arena = nullptr; }
  } unset{arena_};
  SkipSpace();
  Value current;
  while (true) {
    // Expecting a value.
    if (p_ >= end_) return core::Fail(Eof());
    char c = *p_;
    bool have_value = true;
    switch (c) {
      case '{':
      case '[': {
        if (stack_.size() + depth_ >= options_.max_depth)
          return core::Fail(core::MakeError<SyntaxError>(
              "invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " exceeded max depth", Offset() + 1));
        bool object = c == '{';
        stack_.push_back(Frame{object, object ? (check_only_ ? keys_.size() : entries_.size()) : values_.size()});
        ++p_;
        SkipSpace();
        if (p_ >= end_) return core::Fail(Eof());
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          Frame f = stack_.back();
          stack_.pop_back();
          current = object ? CloseMap(f) : CloseList(f);
          break;
        }
        if (object) {
          if (*p_ != '"') return core::Fail(Bad("looking for beginning of object key string"));
          if (core::Status s = ParseKey(); s) return core::Fail(s);
          SkipSpace();
          if (p_ >= end_) return core::Fail(Eof());
          if (*p_ != ':') return core::Fail(Bad("after object key"));
          ++p_;
          SkipSpace();
        }
        have_value = false;
        break;
      }
      case '"':
        if (core::Status s = ParseStringValue(current); s) return core::Fail(s);
        break;
      case 't':
        if (core::Status s = ParseLiteral("true", Value(true), current); s) return core::Fail(s);
        break;
      case 'f':
        if (core::Status s = ParseLiteral("false", Value(false), current); s) return core::Fail(s);
        break;
      case 'n':
        if (core::Status s = ParseLiteral("null", Value(), current); s) return core::Fail(s);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (core::Status s = ParseNumber(current); s) return core::Fail(s);
          break;
        }
        return core::Fail(Bad("looking for beginning of value"));
    }
    if (!have_value) continue;

    // Have a value: place it and see what follows.
    if (p_ > release_next_) ReleaseRead();
    bool expect_value = false;
    while (!expect_value) {
      if (stack_.empty()) {
        const char* value_end = p_;
        SkipSpace();
        if (whole && p_ < end_) return core::Fail(Bad("after top-level value"));
        if (consumed) *consumed = static_cast<size_t>(value_end - begin_);
        return current;
      }
      const Frame& f = stack_.back();
      if (!check_only_) {
        if (f.object) {
          entries_.back().second = std::move(current);
        } else {
          values_.push_back(std::move(current));
        }
      }
      SkipSpace();
      if (p_ >= end_) return core::Fail(Eof());
      char n = *p_;
      if (n == ',') {
        ++p_;
        SkipSpace();
        if (f.object) {
          if (p_ >= end_) return core::Fail(Eof());
          if (*p_ != '"') return core::Fail(Bad("looking for beginning of object key string"));
          if (core::Status s = ParseKey(); s) return core::Fail(s);
          SkipSpace();
          if (p_ >= end_) return core::Fail(Eof());
          if (*p_ != ':') return core::Fail(Bad("after object key"));
          ++p_;
          SkipSpace();
        }
        expect_value = true;
      } else if (n == (f.object ? '}' : ']')) {
        ++p_;
        Frame closed = f;
        stack_.pop_back();
        current = closed.object ? CloseMap(closed) : CloseList(closed);
      } else {
        return core::Fail(Bad(f.object ? "after object key:value pair" : "after array element"));
      }
    }
  }
}

// ---- Reading checked text piece by piece ----

value::DataReader::Next Parser::Peek() {
  SkipSpace();
  if (failed_) return Next::kNull;
  if (p_ >= end_) {
    Stop();
    return Next::kNull;
  }
  switch (*p_) {
    case '{': return Next::kMap;
    case '[': return Next::kList;
    case '"': return Next::kString;
    case 't':
    case 'f': return Next::kBool;
    case 'n': return Next::kNull;
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return Next::kNumber;
      Stop();
      return Next::kNull;
  }
}

core::Status Parser::ReadValue(Value& out) {
  SkipSpace();
  if (failed_ || p_ >= end_) {
    Stop();
    return core::MakeError<SyntaxError>("unexpected end of JSON input", Offset());
  }
  core::Status s;
  switch (*p_) {
    case '{':
    case '[': {
      Parser inner(std::string_view(p_, static_cast<size_t>(end_ - p_)), options_);
      inner.depth_ = depth_;
      inner.part_ = true;
      size_t used = 0;
      core::Result<Value> v = inner.Run(false, &used);
      if (!v) {
        s = v.error();
        break;
      }
      out = std::move(*v);
      p_ += used;
      break;
    }
    case '"': s = ParseStringValue(out); break;
    case 't': s = ParseLiteral("true", Value(true), out); break;
    case 'f': s = ParseLiteral("false", Value(false), out); break;
    case 'n': s = ParseLiteral("null", Value(), out); break;
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))
        s = ParseNumber(out);
      else
        s = Bad("looking for beginning of value");
  }
  if (s) Stop();
  return s;
}

std::string_view Parser::ReadString() {
  SkipSpace();
  if (failed_ || p_ >= end_ || *p_ != '"') {
    Stop();
    return {};
  }
  const char* start = ++p_;
  p_ = SkipPlain(p_, end_);
  if (p_ < end_ && *p_ == '"') {
    ++p_;
    return std::string_view(start, static_cast<size_t>(p_ - 1 - start));
  }
  scratch_.assign(start, static_cast<size_t>(p_ - start));
  if (ScanStringEscapes(scratch_)) {
    Stop();
    return {};
  }
  return scratch_;
}

void Parser::BeginMap() {
  SkipSpace();
  if (failed_ || p_ >= end_ || *p_ != '{' || depth_ >= options_.max_depth) {
    Stop();
    return;
  }
  if (dedup_maps_)
    later_keys_.push_back(opening_record_ ? std::unordered_map<std::string, size_t>() : RepeatedKeysAhead());
  ++p_;
  ++depth_;
  after_open_ = true;
  if (one_pass_) key_frames_.push_back(keys_.size());
}

void Parser::BeginKnownKeys() {
  opening_record_ = true;
  BeginMap();
  opening_record_ = false;
  if (one_pass_ && !failed_) key_frames_.back() = kCallerKeys;
}

std::unordered_map<std::string, size_t> Parser::RepeatedKeysAhead() {
  std::unordered_map<std::string, size_t> counts;
  Parser scan(std::string_view(p_, static_cast<size_t>(end_ - p_)), options_);
  scan.BeginMap();
  std::string_view key;
  while (scan.NextKeyOnce(key)) {
    ++counts[std::string(key)];
    scan.Skip();
  }
  // Kept: the keys that come again, with how many times after the first.
  std::unordered_map<std::string, size_t> later;
  for (auto& [k, n] : counts) {
    if (n > 1) later.emplace(k, n - 1);
  }
  return later;
}

void Parser::EndMap() {
  --depth_;
  if (dedup_maps_ && !later_keys_.empty()) later_keys_.pop_back();
  if (!one_pass_) return;
  size_t first = key_frames_.back();
  key_frames_.pop_back();
  if (first == kCallerKeys) return;
  if (HasRepeat(std::span<const std::string_view>(keys_).subspan(first))) Stop();
  keys_.resize(first);
}

bool Parser::NextKey(std::string_view& key) {
  if (!dedup_maps_ || later_keys_.empty() || later_keys_.back().empty()) return NextKeyOnce(key);
  // A key that comes again later in this plain map: its value is passed
  // over, and the map takes the last one.
  while (NextKeyOnce(key)) {
    auto it = later_keys_.back().find(std::string(key));
    if (it == later_keys_.back().end() || it->second == 0) return true;
    --it->second;
    Skip();
  }
  return false;
}

bool Parser::NextKeyOnce(std::string_view& key) {
  SkipSpace();
  if (failed_ || p_ >= end_) return Stop();
  char c = *p_;
  if (c == '}') {
    after_open_ = false;
    ++p_;
    EndMap();
    return false;
  }
  if (after_open_) {
    after_open_ = false;
  } else {
    if (c != ',') return Stop();
    ++p_;
    SkipSpace();
    if (p_ >= end_) return Stop();
    c = *p_;
  }
  if (c != '"') return Stop();
  const char* start = ++p_;
  p_ = SkipPlain(p_, end_);
  if (p_ < end_ && *p_ == '"') {
    key = std::string_view(start, static_cast<size_t>(p_ - start));
    ++p_;
  } else {
    // A key spelt with escapes binds the tree's way.
    if (one_pass_) return Stop();
    scratch_.assign(start, static_cast<size_t>(p_ - start));
    if (ScanStringEscapes(scratch_)) return Stop();
    key = scratch_;
  }
  if (one_pass_ && key_frames_.back() != kCallerKeys) keys_.push_back(key);
  SkipSpace();
  if (p_ >= end_ || *p_ != ':') return Stop();
  ++p_;
  return true;
}

void Parser::BeginList() {
  SkipSpace();
  if (failed_ || p_ >= end_ || *p_ != '[' || depth_ >= options_.max_depth) {
    Stop();
    return;
  }
  ++p_;
  ++depth_;
  after_open_ = true;
}

bool Parser::NextItem() {
  SkipSpace();
  if (failed_ || p_ >= end_) return Stop();
  char c = *p_;
  if (c == ']') {
    after_open_ = false;
    ++p_;
    --depth_;
    return false;
  }
  if (after_open_) {
    after_open_ = false;
    return true;
  }
  if (c != ',') return Stop();
  ++p_;
  return true;
}

bool Parser::PassString() {
  ++p_;
  p_ = SkipPlain(p_, end_);
  if (p_ < end_ && *p_ == '"') {
    ++p_;
    return true;
  }
  // Escapes, non-ASCII and the faults are the check pass's own reading's.
  scratch_.clear();
  return !ScanStringEscapes(scratch_);
}

bool Parser::PassKey() {
  if (p_ >= end_ || *p_ != '"' || !PassString()) return false;
  SkipSpace();
  if (p_ >= end_ || *p_ != ':') return false;
  ++p_;
  return true;
}

bool Parser::PassChecked() {
  // Whether each open container is an object, innermost last.
  std::vector<bool>& open = pass_stack_;
  open.clear();
  Value unused;
  const bool saved = check_only_;
  check_only_ = true;
  struct Put {
    bool& flag;
    bool saved;
    ~Put() { flag = saved; }
  } put{check_only_, saved};
  while (true) {
    // Expecting a value.
    SkipSpace();
    if (p_ >= end_) return false;
    const char c = *p_;
    switch (c) {
      case '{':
      case '[': {
        if (open.size() + depth_ >= options_.max_depth) return false;
        const bool object = c == '{';
        ++p_;
        SkipSpace();
        if (p_ >= end_) return false;
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          break;
        }
        open.push_back(object);
        if (object && !PassKey()) return false;
        continue;
      }
      case '"':
        if (!PassString()) return false;
        break;
      case 't':
        if (ParseLiteral("true", Value(), unused)) return false;
        break;
      case 'f':
        if (ParseLiteral("false", Value(), unused)) return false;
        break;
      case 'n':
        if (ParseLiteral("null", Value(), unused)) return false;
        break;
      default:
        if (c != '-' && (c < '0' || c > '9')) return false;
        // Reading a number checks it as the check pass does, which for
        // some number modes reads it.
        if (ParseNumber(unused)) return false;
    }
    // Have a value: what follows it.
    while (true) {
      if (open.empty()) return true;
      SkipSpace();
      if (p_ >= end_) return false;
      const char n = *p_;
      const bool object = open.back();
      if (n == ',') {
        ++p_;
        if (object) {
          SkipSpace();
          if (!PassKey()) return false;
        }
        break;
      }
      if (n != (object ? '}' : ']')) return false;
      ++p_;
      open.pop_back();
    }
  }
}

void Parser::CheckValue(bool keys) {
  if (!keys) {
    if (!PassChecked() || needs_values_) Stop();
    return;
  }
  // The check pass's own walk over the value, from here.
  bool saved = check_only_;
  check_only_ = true;
  track_keys_ = keys;
  size_t used = 0;
  core::Result<Value> checked = Run(false, &used);
  check_only_ = saved;
  track_keys_ = true;
  if (!checked || needs_values_) {
    Stop();
    return;
  }
  p_ = begin_ + used;
}

void Parser::Skip() {
  SkipSpace();
  if (failed_) return;
  if (one_pass_) {
    CheckValue(false);
    return;
  }
  // The text was checked: a string's plain runs are passed a word at a
  // time, then an escape, a non-ASCII byte or the closing quote.
  auto skip_string = [this] {
    ++p_;
    for (;;) {
      p_ = SkipPlain(p_, end_);
      if (p_ >= end_) return;
      if (*p_ == '"') {
        ++p_;
        return;
      }
      p_ += (*p_ == '\\' && end_ - p_ > 1) ? 2 : 1;
    }
  };
  if (p_ >= end_) return;
  if (*p_ == '"') {
    skip_string();
    return;
  }
  if (*p_ != '{' && *p_ != '[') {
    // A number or a literal.
    while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '-' || *p_ == '+' || *p_ == '.')) ++p_;
    return;
  }
  size_t depth = 0;
  while (p_ < end_) {
    char c = *p_;
    if (c == '"') {
      skip_string();
      continue;
    }
    ++p_;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return;
    }
  }
}

bool Parser::ReadRaw(std::string_view& text) {
  // Only exact numbers read back from the text as they were read here.
  if (options_.numbers != NumberMode::kExact) return false;
  SkipSpace();
  const char* start = p_;
  // The text is kept: a key repeated in it would bind otherwise.
  if (one_pass_ && !failed_)
    CheckValue(true);
  else
    Skip();
  if (failed_) return false;
  text = std::string_view(start, static_cast<size_t>(p_ - start));
  return true;
}

}  // namespace

namespace detail {

std::optional<core::Status> DecodeDirect(std::string_view text, size_t* consumed, const DecodeOptions& options,
                                         void* target, DirectRead read) {
  try {
    Parser check(text, options.read, true);
    size_t used = 0;
    core::Result<Value> checked = check.Run(consumed == nullptr, &used);
    if (!checked) return core::Status(checked.error());
    // A repeated key is read again into what its first value made, as Go
    // decodes a struct field twice ("labels" twice gives both maps' labels);
    // the tree would keep only its last value.
    Parser reader(text.substr(0, used), options.read);
    if (check.needs_values()) reader.DedupMaps();
    value::BindState state{options.bind, {}, {}};
    core::Status s = read(target, reader, state);
    if (consumed) *consumed = used;
    return s;
  } catch (const std::bad_alloc&) {
    return core::Errorf("json: %w reading document", core::kErrOutOfMemory);
  }
}

bool ReadOnePass(std::string_view text, size_t* consumed, const DecodeOptions& options, void* target, DirectRead read) {
  try {
    Parser reader(text, options.read);
    reader.CheckAsRead();
    value::BindState state{options.bind, {}, {}};
    core::Status s = read(target, reader, state);
    if (s || !reader.AtValueEnd()) return false;
    if (consumed) {
      *consumed = static_cast<size_t>(reader.position() - text.data());
      return true;
    }
    return reader.OnlySpaceLeft();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace detail

core::Result<Value> Parse(std::string_view text, const ReadOptions& options) {
  try {
    Parser parser(text, options);
    return parser.Run(true, nullptr);
  } catch (const std::bad_alloc&) {
    return core::Fail(core::Errorf("json: %w reading document", core::kErrOutOfMemory));
  }
}

core::Result<Value> ParseTaking(std::string text, const ReadOptions& options) {
  try {
    Parser parser(text, options);
    // A small text is not worth the calls.
    if (text.size() >= (size_t{1} << 20)) parser.ReleaseAsRead();
    return parser.Run(true, nullptr);
  } catch (const std::bad_alloc&) {
    return core::Fail(core::Errorf("json: %w reading document", core::kErrOutOfMemory));
  }
}

core::Result<Value> ParsePrefix(std::string_view text, size_t& consumed, const ReadOptions& options) {
  try {
    Parser parser(text, options);
    return parser.Run(false, &consumed);
  } catch (const std::bad_alloc&) {
    return core::Fail(core::Errorf("json: %w reading document", core::kErrOutOfMemory));
  }
}

core::Result<Value> NumberValue(std::string_view text, NumberMode mode) {
  return NumberFromText(text, text.find_first_of(".eE") == std::string_view::npos, mode);
}

}  // namespace platform::json
