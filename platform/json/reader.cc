#include "platform/json/reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "platform/core/format.h"
#include "platform/core/out_of_memory.h"
#include "platform/json/tokenizer.h"

namespace platform::json {

using detail::Token;
using detail::Tokenizer;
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

core::Error OutOfMemory() { return core::Errorf("json: %w reading document", core::kErrOutOfMemory); }

// Values from the tokens of one value. Iterative: the open containers'
// items so far wait in values_ and entries_, so that a container is
// allocated once, at its exact size, when it closes, and deep documents
// cost heap rather than call stack.
class TreeBuilder {
 public:
  // arena_bytes: the text's size, by which the arena's blocks are sized;
  // 0 for a value read from a longer text, whose blocks then start small.
  explicit TreeBuilder(size_t arena_bytes) : arena_(arena_bytes) {}

  // The value that first (just read from t) begins, read on from t.
  core::Result<Value> Build(Tokenizer& t, Token first);

  // Hands the text's pages back to the system as the reading passes them
  // (see ParseTaking).
  void ReleaseAsRead(const char* begin) {
    released_ = begin;
    release_next_ = begin + kReleaseStep;
  }

 private:
  struct Frame {
    bool object;
    size_t first;
  };
  static constexpr size_t kReleaseStep = size_t{256} << 10;
  void ReleaseRead(const char* p);

  std::vector<Frame> stack_;
  std::vector<Value> values_;
  std::vector<Map::Entry> entries_;
  value::ValueArena arena_;
  // Long keys made so far, shared by their repetitions.
  value::KeyCache keys_;
  const char* released_ = nullptr;
  const char* release_next_ = nullptr;
};

core::Result<Value> TreeBuilder::Build(Tokenizer& t, Token first) {
  const NumberMode numbers = t.options().numbers;
  Value current;
  for (Token tok = first;; tok = t.Next()) {
    switch (tok) {
      case Token::kBeginObject: stack_.push_back(Frame{true, entries_.size()}); continue;
      case Token::kBeginArray: stack_.push_back(Frame{false, values_.size()}); continue;
      case Token::kKey: entries_.emplace_back(keys_.Get(t.text()), Value()); continue;
      case Token::kEndObject: {
        const size_t from = stack_.back().first;
        stack_.pop_back();
        current = arena_.MapFrom(std::span<Map::Entry>(entries_).subspan(from));
        entries_.resize(from);
        break;
      }
      case Token::kEndArray: {
        const size_t from = stack_.back().first;
        stack_.pop_back();
        List items;
        items.reserve(values_.size() - from);
        for (size_t i = from; i < values_.size(); ++i) items.push_back(std::move(values_[i]));
        values_.resize(from);
        current = arena_.MakeList(std::move(items));
        break;
      }
      case Token::kString: current = arena_.String(t.text()); break;
      case Token::kNumber:
        if (numbers == NumberMode::kExact) {
          current = arena_.Number(t.text());
        } else {
          core::Result<Value> v = detail::NumberFromText(t.text(), t.integer(), numbers);
          if (!v) return v;
          current = std::move(*v);
        }
        break;
      case Token::kTrue: current = Value(true); break;
      case Token::kFalse: current = Value(false); break;
      case Token::kNull: current = Value(); break;
      case Token::kEnd:
      case Token::kError: return core::Fail(t.error());
    }
    if (stack_.empty()) return current;
    if (stack_.back().object)
      entries_.back().second = std::move(current);
    else
      values_.push_back(std::move(current));
    if (release_next_ && t.position() > release_next_) ReleaseRead(t.position());
  }
}

void TreeBuilder::ReleaseRead(const char* p) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: the first and last may hold what the allocator keeps
  // around the text.
  uintptr_t from = (reinterpret_cast<uintptr_t>(released_) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  if (to > from) {
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    released_ = reinterpret_cast<const char*>(to);
  }
  release_next_ = p + kReleaseStep;
}

core::Result<Value> ParseText(std::string_view text, const ReadOptions& options, size_t* consumed, bool release) {
  try {
    Tokenizer t(text, options, consumed == nullptr);
    TreeBuilder builder(text.size());
    if (release) builder.ReleaseAsRead(text.data());
    core::Result<Value> v = builder.Build(t, t.Next());
    if (!v) return v;
    if (t.Next() == Token::kError) return core::Fail(t.error());
    if (consumed) *consumed = t.value_end();
    return v;
  } catch (const std::bad_alloc&) {
    return core::Fail(OutOfMemory());
  }
}

// The DataReader that codecs read from: the tokenizer one token ahead, so
// that Peek tells what comes next. The tokenizer keeps to the grammar, so
// where a codec looks for a value the next token begins one or is the
// syntax error, which it then answers for ever: Peek gives kNull, NextKey
// and NextItem false, ReadValue and ReadRaw fail, and every walk ends.
class TokenReader final : public value::DataReader {
 public:
  // whole: as the tokenizer's.
  TokenReader(std::string_view text, const ReadOptions& options, bool whole) : t_(text, options, whole) {}

  // Reads on from wherever the codec stopped to the end of the value (and,
  // for a whole text, of the text): false on a syntax error, error() then
  // telling it.
  bool Finish() {
    Token t = Take();
    while (t != Token::kEnd && t != Token::kError) t = t_.Next();
    return t == Token::kEnd;
  }
  const core::Error& error() const { return t_.error(); }
  // After Finish: the bytes of the value, trailing space excluded.
  size_t value_end() const { return t_.value_end(); }

  Next Peek() override {
    switch (Look()) {
      case Token::kBeginObject: return Next::kMap;
      case Token::kBeginArray: return Next::kList;
      case Token::kString: return Next::kString;
      case Token::kNumber: return Next::kNumber;
      case Token::kTrue:
      case Token::kFalse: return Next::kBool;
      default: return Next::kNull;
    }
  }
  core::Status ReadValue(Value& out) override {
    Token first = Take();
    if (first == Token::kError) return t_.error();
    TreeBuilder builder(0);
    core::Result<Value> v = builder.Build(t_, first);
    if (!v) return v.error();
    out = std::move(*v);
    return {};
  }
  std::string_view ReadString() override { return Take() == Token::kString ? t_.text() : std::string_view(); }
  void BeginMap() override { Take(); }
  bool NextKey(std::string_view& key) override {
    if (Take() != Token::kKey) return false;
    key = t_.text();
    return true;
  }
  void BeginList() override { Take(); }
  bool NextItem() override {
    Token next = Look();
    if (next == Token::kEndArray) Take();
    return next != Token::kEndArray && next != Token::kEndObject && next != Token::kKey && next != Token::kEnd &&
           next != Token::kError;
  }
  void Skip() override { t_.SkipRest(Take()); }
  bool ReadRaw(std::string_view& text) override {
    // Only exact numbers read back from the text as they were read here.
    if (t_.options().numbers != NumberMode::kExact) return false;
    Look();
    const char* start = t_.token_start();
    if (!t_.SkipRest(Take())) return false;
    text = std::string_view(start, static_cast<size_t>(t_.position() - start));
    return true;
  }

 private:
  Token Look() {
    if (!ahead_) {
      next_ = t_.Next();
      ahead_ = true;
    }
    return next_;
  }
  Token Take() {
    Token t = Look();
    ahead_ = false;
    return t;
  }

  Tokenizer t_;
  Token next_ = Token::kEnd;
  bool ahead_ = false;
};

}  // namespace

namespace detail {

core::Status DecodeChecked(std::string_view text, size_t* consumed, const DecodeOptions& options, void* target,
                           DirectRead read) {
  try {
    Tokenizer check(text, options.read, consumed == nullptr);
    if (!check.Check()) return check.error();
    const size_t used = check.value_end();
    TokenReader reader(text.substr(0, used), options.read, false);
    value::BindState state{options.bind, {}, {}};
    core::Status s = read(target, reader, state);
    if (consumed) *consumed = used;
    return s;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Pass DecodeOnePass(std::string_view text, size_t* consumed, const DecodeOptions& options, void* target,
                   DirectRead read) {
  Pass p;
  try {
    TokenReader reader(text, options.read, consumed == nullptr);
    p.first = reader.Peek();
    value::BindState state{options.bind, {}, {}};
    state.copy_only = true;
    core::Status s = read(target, reader, state);
    if (state.met_shared) {
      p.met_shared = true;
      return p;
    }
    if (!reader.Finish()) {
      p.status = reader.error();
      return p;
    }
    p.well_formed = true;
    p.status = std::move(s);
    if (consumed) *consumed = reader.value_end();
  } catch (const std::bad_alloc&) {
    p.status = OutOfMemory();
  }
  return p;
}

}  // namespace detail

core::Result<Value> Parse(std::string_view text, const ReadOptions& options) {
  return ParseText(text, options, nullptr, false);
}

core::Result<Value> ParseTaking(std::string text, const ReadOptions& options) {
  // A small text is not worth the calls.
  return ParseText(text, options, nullptr, text.size() >= (size_t{1} << 20));
}

core::Result<Value> ParsePrefix(std::string_view text, size_t& consumed, const ReadOptions& options) {
  return ParseText(text, options, &consumed, false);
}

core::Result<Value> NumberValue(std::string_view text, NumberMode mode) {
  return detail::NumberFromText(text, text.find_first_of(".eE") == std::string_view::npos, mode);
}

}  // namespace platform::json
