#include "platform/json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/core/format.h"
#include "platform/core/out_of_memory.h"
#include "platform/json/reader.h"
#include "platform/json/tokenizer.h"
#include "platform/json/utf8.h"
#include "platform/value/float_text.h"

namespace platform::json {

using value::Kind;
using value::Value;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are; the html table also excludes <, > and &.
struct SafeTable {
  bool safe[128];
  bool html_safe[128];
  constexpr SafeTable() : safe(), html_safe() {
    for (int c = 0; c < 128; ++c) {
      safe[c] = c >= 0x20 && c != '"' && c != '\\';
      html_safe[c] = safe[c] && c != '<' && c != '>' && c != '&';
    }
  }
};
constexpr SafeTable kSafe;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Whether a byte of w is c.
[[gnu::always_inline]] inline uint64_t HasByte(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// Whether any of the eight bytes at p needs more than copying: a control
// character, '"', '\\', a byte of a multi-byte sequence, and with html
// also '<', '>' and '&'. Exact per word, which is all the caller needs.
// The mask has the high bit of such bytes set; its lowest set bit is exact
// (the borrows of the tests only reach bytes after a true one), so it
// tells where the first of them is.
[[gnu::always_inline]] inline uint64_t WorkMask(uint64_t w, bool escape_html) {
  uint64_t bad = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | HasByte(w, '"') | HasByte(w, '\\');
  if (escape_html) bad |= HasByte(w, '<') | HasByte(w, '>') | HasByte(w, '&');
  return bad;
}
[[gnu::always_inline]] inline bool WordNeedsWork(uint64_t w, bool escape_html) { return WorkMask(w, escape_html) != 0; }

// The most bytes one input byte becomes inside a string literal (\u00XX),
// and room for a multi-byte sequence running past a piece's end plus the
// quotes and separators around.
constexpr size_t kMaxEscaped = 6;
constexpr size_t kEscapeSlack = 16;

// Whether the n bytes at p, 1 to 16 of them, are all plain: loaded as two
// words that overlap, the shorter texts padded with a plain byte.
[[gnu::always_inline]] inline bool ShortIsPlain(const char* p, size_t n, bool escape_html) {
  uint64_t a, b;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    return !WordNeedsWork(a, escape_html) && !WordNeedsWork(b, escape_html);
  }
  if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x | uint64_t{y} << 32;
  } else {
    a = kOnes * 'a';
    std::memcpy(&a, p, 1);
    std::memcpy(reinterpret_cast<char*>(&a) + 1, p + n / 2, 1);
    std::memcpy(reinterpret_cast<char*>(&a) + 2, p + n - 1, 1);
  }
  return !WordNeedsWork(a, escape_html);
}

// EscapeInto for what its short way leaves.
[[gnu::noinline]] char* EscapeRest(char* q, const char*& from, const char* stop, const char* end, bool escape_html) {
  const bool* table = escape_html ? kSafe.html_safe : kSafe.safe;
  const char* p = from;
  while (p < stop) {
    // Runs of plain ASCII, eight bytes at a time; the last few bytes in the
    // word that ends with them, when that is inside the piece: plain
    // bytes before them were copied as they are, so the word is copied
    // over them whole. model_bench's BM_WorkloadPageEncode, whose long
    // keys come here, shows the gain.
    uint64_t w;
    while (stop - p >= 8) {
      std::memcpy(&w, p, 8);
      std::memcpy(q, &w, 8);
      if (uint64_t bad = WorkMask(w, escape_html)) {
        // The plain bytes before the first that needs work stay copied.
        size_t plain = static_cast<size_t>(std::countr_zero(bad)) >> 3;
        p += plain;
        q += plain;
        break;
      }
      p += 8;
      q += 8;
    }
    size_t rest = static_cast<size_t>(stop - p);
    if (rest == 0) break;
    if (rest < 8 && stop - from >= 8) {
      std::memcpy(&w, stop - 8, 8);
      if (!WordNeedsWork(w, escape_html)) {
        std::memcpy(q + rest - 8, &w, 8);
        q += rest;
        p += rest;
        break;
      }
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      ++p;
      if (table[c]) {
        *q++ = static_cast<char>(c);
        continue;
      }
      *q++ = '\\';
      switch (c) {
        case '"': *q++ = '"'; break;
        case '\\': *q++ = '\\'; break;
        case '\n': *q++ = 'n'; break;
        case '\r': *q++ = 'r'; break;
        case '\t': *q++ = 't'; break;
        default:
          std::memcpy(q, "u00", 3);
          q[3] = kHex[c >> 4];
          q[4] = kHex[c & 0xF];
          q += 5;
      }
      continue;
    }
    size_t n = ValidUtf8Length(p, end);
    if (n == 0) {
      std::memcpy(q, "\\ufffd", 6);
      q += 6;
      ++p;
      continue;
    }
    // U+2028 and U+2029 break JavaScript string literals.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
        (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
      std::memcpy(q, "\\u202", 5);
      q[5] = kHex[static_cast<unsigned char>(p[2]) & 0xF];
      q += 6;
      p += 3;
      continue;
    }
    std::memcpy(q, p, n);
    q += n;
    p += n;
  }
  from = p;
  return q;
}

// Writes the string's bytes from `from` up to stop (a multi-byte sequence
// may run past stop, up to end) escaped at q, which has room for
// kMaxEscaped bytes per input byte plus kEscapeSlack; advances `from` past
// them and returns the end of what was written.
[[gnu::always_inline]] inline char* EscapeInto(char* q, const char*& from, const char* stop, const char* end,
                                               bool escape_html) {
  // Short strings, most names and words, are checked whole without a
  // branch per byte, then copied, all in line: model_bench's
  // BM_WorkloadPageEncode and listing_bench's BM_GetWorkloadsJSON show
  // the gain.
  if (size_t n = static_cast<size_t>(stop - from); n <= 16 && (n == 0 || ShortIsPlain(from, n, escape_html))) {
    q = std::copy_n(from, n, q);
    from = stop;
    return q;
  }
  return EscapeRest(q, from, stop, end, escape_html);
}

// Go's isValidNumber: the JSON number grammar.
bool IsValidNumber(std::string_view s) {
  size_t i = 0, n = s.size();
  if (n == 0) return false;
  if (s[i] == '-') {
    if (++i == n) return false;
  }
  auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (digit(i)) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

constexpr size_t kMaxDepth = 10000;

// The deepest nesting a text kept for DataWriter::Raw may have: it is
// written by a recursive walk.
constexpr size_t kRawDepth = 64;

// A time's RFC 3339 text, as Go's Time.MarshalJSON writes it.
core::Status TimeText(std::string& text, const value::TimeValue& t) {
  text.clear();
  value::AppendRfc3339(text, t);
  // Go refuses years it cannot write in four digits.
  if (text.size() < 5 || text[4] != '-' || text[0] == '-')
    return core::New(
        "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year outside of range "
        "[0,9999]");
  return {};
}

core::Status UnsupportedFloat(double f) {
  std::string text;
  value::AppendFloatG(text, f, 64);
  return core::New("json: unsupported value: " + text);
}

// Records nested deeper than this are written by the Value walk, whose
// stack is on the heap, rather than by the codecs calling each other.
constexpr size_t kDirectDepth = 64;

template <class Sink>
class Walker;

// The one JSON emitter. Records' codecs write through it as they walk their
// members (see value::DataWriter), and so does the walk of Values, so both
// give the same bytes by construction.
//
// While it writes, the output string is held at its whole capacity and
// filled through a pointer, a few bytes at a time without a call each;
// it is trimmed to the text whenever the text is handed on, and at the
// end. json_bench's BM_Write and writer_bench time this against appending.
// A long list makes room for all its items once the first has shown their
// size (see Guess), so that a large document is not copied as it grows.
class TextWriter final : public value::DataWriter {
 public:
  // pieces: where the text goes in pieces of about kPieceBytes as it is
  // made (see WritePieces); all of it stays in out otherwise.
  TextWriter(std::string& out, const WriteOptions& options, const PieceWriter* pieces = nullptr)
      : out_(out),
        options_(options),
        pieces_(pieces),
        pretty_(!options.prefix.empty() || !options.indent.empty()),
        blank_(Blank(options.prefix) && Blank(options.indent)),
        prefix_size_(options.prefix.size()),
        indent_size_(options.indent.size()) {
    Acquire(0);
  }
  ~TextWriter() override { Release(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void Null() override { Put("null", 4); }
  void Bool(bool b) override {
    if (b)
      Put("true", 4);
    else
      Put("false", 5);
  }
  void Int(int64_t i) override { Integer(i); }
  void Uint(uint64_t u) override { Integer(u); }
  core::Status Float(double f, int bits) override {
    if (std::isnan(f) || std::isinf(f)) return UnsupportedFloat(f);
    scratch_.clear();
    value::AppendFloatJson(scratch_, f, bits);
    Put(scratch_.data(), scratch_.size());
    return {};
  }
  // A number's text, valid JSON.
  core::Status Number(std::string_view text) {
    Put(text.data(), text.size());
    return {};
  }
  void String(std::string_view s) override {
    if (s.size() > kShort) {
      Release();
      AppendString(out_, s, options_.escape_html);
      Acquire(0);
      return;
    }
    char* q = Room(s.size() * kMaxEscaped + kEscapeSlack);
    p_ = Quoted(q, s);
  }
  core::Status Time(const value::TimeValue& t) override {
    if (core::Status s = TimeText(scratch_, t); s) return s;
    String(scratch_);
    return {};
  }
  void BeginList(size_t items) override {
    Open('[');
    if (items > kGuessItems && guess_depth_ == 0 && !pieces_) {
      guess_depth_ = depth_;
      guess_from_ = Written();
      guess_rest_ = items - 1;
    }
  }
  void Item() override {
    if (depth_ == guess_depth_ && !first_) Guess();
    p_ = Separator(Room(1 + BreakRoom()));
  }
  void EndList() override { Close(']'); }
  void BeginMap() override { Open('{'); }
  // A key, its separator and its line break are written with one check
  // for room.
  void Key(std::string_view key) override {
    if (key.size() > kShort) {
      Item();
      String(key);
      Put(": ", pretty_ ? 2 : 1);
      return;
    }
    char* q = Separator(Room(1 + BreakRoom() + key.size() * kMaxEscaped + kEscapeSlack));
    p_ = Colon(Quoted(q, key));
  }
  void EndMap() override { Close('}'); }
  core::Status WriteValue(const Value& v) override { return Walk(v, true); }
  bool Raw(std::string_view json_text) override;
  bool Deep() const override { return depth_ >= kDirectDepth; }
  bool MutableRecords() const override { return mutable_records_; }

  // The walk of v through this writer; direct hands the records it holds
  // to their codecs.
  core::Status Walk(const Value& v, bool direct);
  // A record without a marshal hook, through its codec.
  core::Status Record(const value::RecordRef& r) {
    const bool saved = mutable_records_;
    mutable_records_ = r.is_mutable;
    core::Status s = r.type->Write(r.object, *this);
    mutable_records_ = saved;
    return s;
  }
  // Hands the text so far on once it makes a piece, when written in pieces.
  core::Status Drain() {
    if (!pieces_ || static_cast<size_t>(p_ - out_.data()) < kPieceBytes) return {};
    return Flush();
  }
  core::Status Flush() {
    Release();
    core::Status s = out_.empty() ? core::Status() : (*pieces_)(out_);
    out_.clear();
    Acquire(0);
    return s;
  }
  void Newline() { Put("\n", 1); }

 private:
  // Strings longer than this are escaped in pieces by AppendString.
  static constexpr size_t kShort = 1024;
  // Lists of more items than this make room for the rest after the first.
  static constexpr size_t kGuessItems = 16;
  // The most room a guess makes.
  static constexpr size_t kGuessBytes = size_t{64} << 20;
  static constexpr size_t kBlankRun = 32;

  static bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
  }

  // Holds out_ at its capacity, with room for at least n more bytes.
  void Acquire(size_t n) {
    size_t used = out_.size();
    size_t want = std::max(out_.capacity(), used + std::max<size_t>(n, 256));
    out_.resize_and_overwrite(want, [](char*, size_t size) { return size; });
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  size_t Written() const { return static_cast<size_t>(p_ - out_.data()); }
  // Trims out_ to the text written.
  void Release() { out_.resize(Written()); }
  // Makes room for the rest of the list being guessed at, if the items are
  // about the size of the first, and a little more; never so much that a
  // large first item could make the guess fail. Growing by doubling
  // instead would copy the text and touch fresh pages at each step: the
  // page faults cost more than the writing (model_bench's
  // BM_WorkloadPageEncode).
  void Guess() {
    guess_depth_ = 0;
    const size_t first = Written() - guess_from_;
    const size_t more = std::min(first / 16 * 17, kGuessBytes / guess_rest_) * guess_rest_;
    if (static_cast<size_t>(end_ - p_) >= more) return;
    Release();
    out_.reserve(out_.size() + more);
    Acquire(0);
  }
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      Release();
      // resize_and_overwrite at least doubles a string it must grow.
      Acquire(n);
    }
    return p_;
  }
  void Put(const char* text, size_t n) {
    std::memcpy(Room(n), text, n);
    p_ += n;
  }
  // The bytes of a line break at the current depth: none when compact.
  size_t BreakSize() const { return pretty_ ? 1 + prefix_size_ + depth_ * indent_size_ : 0; }
  // Room for a line break: blank ones are written a few words at a time,
  // past their end (the indented output of listing_bench's
  // BM_GetWorkloadsJSON shows the gain).
  size_t BreakRoom() const { return pretty_ ? BreakSize() + kBlankRun : 0; }
  // Writes a line break at q, which has BreakRoom().
  [[gnu::always_inline]] char* Break(char* q) const {
    const size_t n = BreakSize();
    *q = '\n';
    if (blank_ && n <= kBlankRun) {
      static constexpr char kBlanks[kBlankRun] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      std::memcpy(q + 1, kBlanks, kBlankRun);
      return q + n;
    }
    const std::string& prefix = options_.prefix;
    const std::string& indent = options_.indent;
    ++q;
    q = std::copy_n(prefix.data(), prefix.size(), q);
    for (size_t i = 0; i < depth_; ++i) q = std::copy_n(indent.data(), indent.size(), q);
    return q;
  }
  // What comes before an item or a key, at q with room for it: a comma
  // after the first, and the line break when indenting.
  char* Separator(char* q) {
    if (first_)
      first_ = false;
    else
      *q++ = ',';
    return pretty_ ? Break(q) : q;
  }
  // s quoted and escaped at q, which has room for it.
  [[gnu::always_inline]] char* Quoted(char* q, std::string_view s) const {
    *q++ = '"';
    const char* from = s.data();
    q = EscapeInto(q, from, from + s.size(), from + s.size(), options_.escape_html);
    *q++ = '"';
    return q;
  }
  char* Colon(char* q) const {
    *q++ = ':';
    if (pretty_) *q++ = ' ';
    return q;
  }
  void Open(char c) {
    *Room(1) = c;
    ++p_;
    ++depth_;
    first_ = true;
  }
  // An empty container stays on one line. What follows is never the first
  // item of the container around this one.
  void Close(char c) {
    --depth_;
    char* q = Room(1 + BreakRoom());
    if (!first_ && pretty_) q = Break(q);
    *q++ = c;
    p_ = q;
    first_ = false;
  }
  template <class I>
  void Integer(I i) {
    char* q = Room(24);
    p_ = std::to_chars(q, q + 24, i).ptr;
  }
  // Writes the value whose first token t gave, of a text CanWriteRaw
  // accepts, as the Value walk writes what it reads as: members in key
  // order.
  void RawValue(detail::Tokenizer& t, detail::Token first);
  // The object t has just read whole, its members (from begin in
  // members_) sorted by key.
  void SortedObject(const detail::Tokenizer& t, size_t begin);

  std::string& out_;
  const WriteOptions& options_;
  const PieceWriter* pieces_;
  bool pretty_;
  size_t depth_ = 0;
  bool first_ = true;  // no item yet in the innermost open container
  bool blank_;         // whether prefix and indent are all blanks
  bool mutable_records_ = false;
  size_t prefix_size_;
  size_t indent_size_;
  char* p_ = nullptr;    // where the next byte goes in out_
  char* end_ = nullptr;  // the end of out_'s capacity
  // The list whose first item sizes the room made for the rest (see
  // Guess): its depth (0 for none), where its first item starts in out_,
  // and how many items follow the first.
  size_t guess_depth_ = 0;
  size_t guess_from_ = 0;
  size_t guess_rest_ = 0;
  std::string scratch_;
  // The members of the objects open in RawValue, with where each value
  // starts.
  std::vector<std::pair<std::string_view, const char*>> members_;
};

// Kept texts are read with the tokenizer's defaults.
const ReadOptions kRawRead{};

void TextWriter::RawValue(detail::Tokenizer& t, detail::Token first) {
  using detail::Token;
  switch (first) {
    case Token::kBeginObject: {
      // Members mostly come in key order (texts Go programs wrote): they
      // are written as they are read, in one pass. At a key out of order
      // the rest are found, and the object is written again from its
      // start with its members sorted (model_bench's BM_WorkloadPageEncode
      // shows the gain over sorting every object). Keys are plain, so each
      // key's text stays valid, and never come twice.
      const size_t start = Written();
      const size_t depth = depth_;
      const bool first_item = first_;
      const size_t begin = members_.size();
      BeginMap();
      Token k = t.Next();
      for (; k == Token::kKey; k = t.Next()) {
        std::string_view key = t.text();
        if (members_.size() > begin && key < members_.back().first) break;
        Key(key);
        Token value = t.Next();
        members_.emplace_back(key, t.token_start());
        RawValue(t, value);
      }
      if (k != Token::kKey) {
        EndMap();
        members_.resize(begin);
        return;
      }
      for (; k == Token::kKey; k = t.Next()) {
        std::string_view key = t.text();
        Token value = t.Next();
        members_.emplace_back(key, t.token_start());
        t.SkipRest(value);
      }
      p_ = out_.data() + start;
      depth_ = depth;
      first_ = first_item;
      SortedObject(t, begin);
      return;
    }
    case Token::kBeginArray:
      BeginList(0);
      for (Token k = t.Next(); k != Token::kEndArray; k = t.Next()) {
        Item();
        RawValue(t, k);
      }
      EndList();
      return;
    case Token::kString: String(t.text()); return;
    case Token::kNumber: Put(t.text().data(), t.text().size()); return;
    case Token::kTrue: Bool(true); return;
    case Token::kFalse: Bool(false); return;
    default: Null(); return;
  }
}

void TextWriter::SortedObject(const detail::Tokenizer& t, size_t begin) {
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(members_.begin() + static_cast<ptrdiff_t>(begin), members_.end(), by_key);
  BeginMap();
  for (size_t i = begin; i < members_.size(); ++i) {
    Key(members_[i].first);
    // The member's value, read again from where it starts.
    const char* at = members_[i].second;
    detail::Tokenizer inner(std::string_view(at, static_cast<size_t>(t.position() - at)), kRawRead, false);
    RawValue(inner, inner.Next());
  }
  EndMap();
  members_.resize(begin);
}

bool TextWriter::Raw(std::string_view json_text) {
  detail::Tokenizer t(json_text, kRawRead);
  RawValue(t, t.Next());
  return true;
}

// Walks a value as Go's encoder sees it (records through their data view
// and marshal hooks, maps in sorted-key order, Go's number, time and
// duration forms) and hands what it finds to a sink: the TextWriter, or
// the plain data that reading its text back would give. Iterative, with an
// explicit stack of open containers, so that deep values cost heap, not
// call stack.
template <class Sink>
class Walker {
 public:
  // base: the containers open around the value walked. direct: records
  // without hooks are handed to their codecs (JSON text only), which
  // write the same text faster.
  explicit Walker(Sink& sink, size_t base = 0, bool direct = true) : sink_(sink), base_(base), direct_(direct) {}

  core::Status Run(const Value& root);

 private:
  enum class FrameKind : uint8_t { kList, kMap, kRecord };
  struct Frame {
    FrameKind kind;
    Value self;  // keeps the container, and so the children pointed at, alive
    size_t index = 0;
    // A map's entries in key order: sorted_[sorted_begin, sorted_begin + size).
    size_t sorted_begin = 0;
  };

  // Writes a scalar, or opens a container and pushes its frame.
  core::Status Open(const Value& v);

  Sink& sink_;
  size_t base_;
  bool direct_;
  std::vector<Frame> stack_;
  // The sorted entries of every open map, one stack for all, so that a map
  // costs no allocation of its own.
  std::vector<const value::Map::Entry*> sorted_;
};

template <class Sink>
core::Status Walker<Sink>::Open(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: sink_.Null(); return {};
    case Kind::kBool: sink_.Bool(v.AsBool()); return {};
    case Kind::kInt: sink_.Int(v.AsInt()); return {};
    case Kind::kUint: sink_.Uint(v.AsUint()); return {};
    case Kind::kFloat: return sink_.Float(v.AsFloat(), v.num_type() == value::NumType::kFloat32 ? 32 : 64);
    case Kind::kNumber: {
      std::string_view text = v.AsNumberText();
      // An empty number writes as 0, as Go has since 1.5.
      if (text.empty()) text = "0";
      if (!IsValidNumber(text)) return core::New("json: invalid number literal \"" + std::string(text) + "\"");
      return sink_.Number(text);
    }
    case Kind::kString: sink_.String(v.AsString()); return {};
    case Kind::kDuration: sink_.Int(v.AsDuration().count()); return {};
    case Kind::kTime: return sink_.Time(v.AsTime());
    case Kind::kList:
      sink_.BeginList(v.AsList().size());
      if (v.AsList().empty()) {
        sink_.EndList();
        return {};
      }
      stack_.push_back(Frame{FrameKind::kList, v, 0, 0});
      break;
    case Kind::kMap: {
      const value::Map& map = v.AsMap();
      sink_.BeginMap();
      if (map.empty()) {
        sink_.EndMap();
        return {};
      }
      size_t begin = sorted_.size();
      for (const value::Map::Entry& e : map) sorted_.push_back(&e);
      auto first = sorted_.begin() + static_cast<ptrdiff_t>(begin);
      auto by_key = [](const value::Map::Entry* a, const value::Map::Entry* b) { return a->first < b->first; };
      std::sort(first, sorted_.end(), by_key);
      stack_.push_back(Frame{FrameKind::kMap, v, 0, begin});
      break;
    }
    case Kind::kRecord: {
      const value::RecordRef& r = v.AsRecord();
      if (const value::MarshalHook& hook = r.type->marshal()) {
        core::Result<Value> m = hook(r.object);
        if (!m) return core::Wrap(m.error(), "json: error calling MarshalJSON for type " + value::GoTypeName(v));
        if (m->IsRecord() && m->AsRecord().type->marshal())
          return core::New("json: marshal hook of " + value::GoTypeName(v) + " returned a record with a hook");
        return Open(*m);
      }
      if constexpr (std::is_same_v<Sink, TextWriter>) {
        if (direct_ && base_ + stack_.size() < kDirectDepth) return sink_.Record(r);
      }
      sink_.BeginMap();
      stack_.push_back(Frame{FrameKind::kRecord, v, 0, 0});
      break;
    }
  }
  if (base_ + stack_.size() > kMaxDepth) return core::New("json: unsupported value: nested too deeply");
  return {};
}

template <class Sink>
core::Status Walker<Sink>::Run(const Value& root) {
  if (core::Status s = Open(root); s) return s;
  Value field;  // the current record field, alive while it is written
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    const Value* next = nullptr;
    switch (f.kind) {
      case FrameKind::kList: {
        const value::List& items = f.self.AsList();
        if (f.index < items.size()) {
          sink_.Item();
          next = &items[f.index++];
        } else {
          sink_.EndList();
        }
        break;
      }
      case FrameKind::kMap:
        if (f.index < f.self.AsMap().size()) {
          const value::Map::Entry* e = sorted_[f.sorted_begin + f.index];
          sink_.Key(e->first);
          ++f.index;
          next = &e->second;
        } else {
          sink_.EndMap();
        }
        break;
      case FrameKind::kRecord: {
        if (const auto* df = value::NextDataField(f.self.AsRecord(), f.index, field)) {
          sink_.Key(df->name);
          next = &field;
        } else {
          sink_.EndMap();
        }
        break;
      }
    }
    if (!next) {
      if (f.kind == FrameKind::kMap) sorted_.resize(f.sorted_begin);
      stack_.pop_back();
      continue;
    }
    if (core::Status s = Open(*next); s) return s;
    if constexpr (std::is_same_v<Sink, TextWriter>) {
      if (core::Status s = sink_.Drain(); s) return s;
    }
  }
  return {};
}

core::Status TextWriter::Walk(const Value& v, bool direct) { return Walker<TextWriter>(*this, depth_, direct).Run(v); }

// The plain data that reading the JSON text back would give: maps (keys
// in the text's order), lists, strings with invalid UTF-8 mended, and
// numbers as the reader's number mode makes them.
class DataSink {
 public:
  explicit DataSink(NumberMode numbers) : numbers_(numbers) {}

  void Null() { Emit(Value()); }
  void Bool(bool b) { Emit(Value(b)); }
  void Int(int64_t i) { Integer(i); }
  void Uint(uint64_t u) { Integer(u); }
  core::Status Float(double f, int bits) {
    if (std::isnan(f) || std::isinf(f)) return UnsupportedFloat(f);
    scratch_.clear();
    value::AppendFloatJson(scratch_, f, bits);
    return Number(scratch_);
  }
  core::Status Number(std::string_view text) {
    core::Result<Value> v = NumberValue(text, numbers_);
    if (!v) return v.error();
    Emit(std::move(*v));
    return {};
  }
  void String(std::string_view s) { Emit(Value(ValidUtf8(s))); }
  core::Status Time(const value::TimeValue& t) {
    if (core::Status s = TimeText(scratch_, t); s) return s;
    String(scratch_);
    return {};
  }
  void BeginList(size_t items) {
    open_.push_back(Open{false, {}, {}, {}});
    open_.back().list.reserve(items);
  }
  void Item() {}
  void EndList() { Close(Value(std::move(open_.back().list))); }
  void BeginMap() { open_.push_back(Open{true, {}, {}, {}}); }
  void Key(std::string_view key) { open_.back().key = ValidUtf8(key); }
  void EndMap() { Close(Value::MapFrom(open_.back().entries)); }

  Value Take() { return std::move(root_); }

 private:
  struct Open {
    bool map;
    value::List list;
    std::vector<value::Map::Entry> entries;
    std::string key;
  };

  template <class I>
  void Integer(I i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), i);
    // The text of an integer reads back in every number mode.
    (void)Number(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  // The writer puts U+FFFD in place of each byte that is not UTF-8.
  static std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const char* end = s.data() + s.size();
    for (const char* p = s.data(); p < end;) {
      if (static_cast<unsigned char>(*p) < 0x80) {
        out += *p++;
        continue;
      }
      size_t n = ValidUtf8Length(p, end);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++p;
        continue;
      }
      out.append(p, n);
      p += n;
    }
    return out;
  }
  void Close(Value v) {
    open_.pop_back();
    Emit(std::move(v));
  }
  void Emit(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (Open& top = open_.back(); top.map) {
      top.entries.emplace_back(keys_.Get(top.key), std::move(v));
    } else {
      top.list.push_back(std::move(v));
    }
  }

  NumberMode numbers_;
  std::vector<Open> open_;
  Value root_;
  value::KeyCache keys_;  // a record type's field names, made once
  std::string scratch_;
};

core::Error WritingOutOfMemory() { return core::Errorf("json: %w writing document", core::kErrOutOfMemory); }

// Writes v as text at out's end; direct hands the records it holds to
// their codecs.
core::Status AppendValue(std::string& out, const Value& v, const WriteOptions& options, bool direct) {
  try {
    TextWriter w(out, options);
    if (core::Status s = w.Walk(v, direct); s) return s;
    if (options.trailing_newline) w.Newline();
    return {};
  } catch (const std::bad_alloc&) {
    return WritingOutOfMemory();
  }
}

// Whether keys holds a key twice.
bool HasRepeatedKey(std::span<std::string_view> keys) {
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

}  // namespace

void AppendString(std::string& out, std::string_view s, bool escape_html) {
  // In pieces, so that a long string never asks for six times its size.
  constexpr size_t kPiece = 4096;
  const char* p = s.data();
  const char* end = p + s.size();
  size_t used = out.size();
  out.resize_and_overwrite(used + std::min(s.size(), kPiece) * kMaxEscaped + kEscapeSlack, [&](char* buf, size_t) {
    buf[used] = '"';
    // The piece's end by its length: p + kPiece may lie past the text, or
    // be an offset from the null data of an empty one.
    return static_cast<size_t>(EscapeInto(buf + used + 1, p, p + std::min(s.size(), kPiece), end, escape_html) - buf);
  });
  while (p < end) {
    used = out.size();
    out.resize_and_overwrite(used + kPiece * kMaxEscaped + kEscapeSlack, [&](char* buf, size_t) {
      return static_cast<size_t>(EscapeInto(buf + used, p, p + std::min<size_t>(end - p, kPiece), end, escape_html) -
                                 buf);
    });
  }
  out += '"';
}

bool CanWriteRaw(std::string_view text) {
  using detail::Token;
  if (text.empty() || (text.front() != '{' && text.front() != '[')) return false;
  detail::Tokenizer t(text, kRawRead);
  // The keys of the open objects, and where each container's start.
  std::vector<std::string_view> keys;
  std::vector<size_t> firsts;
  for (Token k = t.Next(); k != Token::kEnd; k = t.Next()) {
    switch (k) {
      case Token::kError: return false;
      case Token::kBeginObject:
      case Token::kBeginArray:
        if (t.depth() > kRawDepth) return false;
        firsts.push_back(keys.size());
        break;
      case Token::kEndObject:
      case Token::kEndArray:
        if (HasRepeatedKey(std::span<std::string_view>(keys).subspan(firsts.back()))) return false;
        keys.resize(firsts.back());
        firsts.pop_back();
        break;
      case Token::kKey:
      case Token::kString: {
        std::string_view s = t.text();
        if (!t.plain() || std::find(s.begin(), s.end(), '\x7f') != s.end()) return false;
        if (k == Token::kKey) keys.push_back(s);
        break;
      }
      default: break;
    }
  }
  return true;
}

core::Status Append(std::string& out, const Value& v, const WriteOptions& options) {
  return AppendValue(out, v, options, true);
}

core::Status WritePieces(const Value& v, const PieceWriter& write, const WriteOptions& options) {
  try {
    std::string out;
    out.reserve(kPieceBytes + kPieceBytes / 4);
    TextWriter w(out, options, &write);
    if (core::Status s = w.Walk(v, true); s) return s;
    if (options.trailing_newline) w.Newline();
    return w.Flush();
  } catch (const std::bad_alloc&) {
    return WritingOutOfMemory();
  }
}

namespace detail {

core::Status AppendDirect(std::string& out, const void* x, DirectWrite write, const WriteOptions& options) {
  try {
    TextWriter w(out, options);
    if (core::Status s = write(x, w); s) return s;
    if (options.trailing_newline) w.Newline();
    return {};
  } catch (const std::bad_alloc&) {
    return WritingOutOfMemory();
  }
}

core::Status AppendByValues(std::string& out, const Value& v, const WriteOptions& options) {
  return AppendValue(out, v, options, false);
}

}  // namespace detail

core::Result<std::string> Write(const Value& v, const WriteOptions& options) {
  std::string out;
  if (core::Status s = Append(out, v, options); s) return core::Fail(s);
  return out;
}

core::Result<Value> ToData(const Value& v, NumberMode numbers) {
  try {
    DataSink sink(numbers);
    if (core::Status s = Walker<DataSink>(sink).Run(v); s) return core::Fail(s);
    return sink.Take();
  } catch (const std::bad_alloc&) {
    return core::Fail(core::Errorf("json: %w converting document", core::kErrOutOfMemory));
  }
}

}  // namespace platform::json
