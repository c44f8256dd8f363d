#include "platform/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "platform/json/reader.h"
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

// Walks a value as Go's encoder sees it (records through their data view
// and marshal hooks, maps in sorted-key order, Go's number, time and
// duration forms) and hands what it finds to a sink: JSON text, or the
// plain data that reading that text back would give. Iterative, with an
// explicit stack of open containers, so that deep values cost heap, not
// call stack.
template <class Sink>
class Walker {
 public:
  explicit Walker(Sink& sink) : sink_(sink) {}

  core::Status Run(const Value& root);

 private:
  enum class FrameKind : uint8_t { kList, kMap, kRecord };
  struct Frame {
    FrameKind kind;
    Value self;  // keeps the container, and so the children pointed at, alive
    size_t index = 0;
    bool any = false;  // whether an item has been written
    // A map's entries in key order: sorted_[sorted_begin, sorted_begin + size).
    size_t sorted_begin = 0;
  };

  // Writes a scalar, or opens a container and pushes its frame.
  core::Status Open(const Value& v);
  core::Status WriteFloat(const Value& v);
  core::Status WriteTime(const Value& v);

  Sink& sink_;
  std::vector<Frame> stack_;
  // The sorted entries of every open map, one stack for all, so that a map
  // costs no allocation of its own.
  std::vector<const value::Map::Entry*> sorted_;
  std::string scratch_;
};

template <class Sink>
core::Status Walker<Sink>::WriteFloat(const Value& v) {
  double f = v.AsFloat();
  if (std::isnan(f) || std::isinf(f)) {
    std::string text;
    value::AppendFloatG(text, f, 64);
    return core::New("json: unsupported value: " + text);
  }
  scratch_.clear();
  value::AppendFloatJson(scratch_, f, v.num_type() == value::NumType::kFloat32 ? 32 : 64);
  return sink_.Number(scratch_);
}

template <class Sink>
core::Status Walker<Sink>::WriteTime(const Value& v) {
  std::string text = value::FormatRfc3339(v.AsTime());
  // Go refuses years it cannot write in four digits.
  if (text.size() < 5 || text[4] != '-' || text[0] == '-')
    return core::New(
        "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year outside of range "
        "[0,9999]");
  sink_.String(text);
  return {};
}

template <class Sink>
core::Status Walker<Sink>::Open(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: sink_.Null(); return {};
    case Kind::kBool: sink_.Bool(v.AsBool()); return {};
    case Kind::kInt: return sink_.Int(v.AsInt());
    case Kind::kUint: return sink_.Uint(v.AsUint());
    case Kind::kFloat: return WriteFloat(v);
    case Kind::kNumber: {
      std::string_view text = v.AsNumberText();
      // An empty number writes as 0, as Go has since 1.5.
      if (text.empty()) text = "0";
      if (!IsValidNumber(text)) return core::New("json: invalid number literal \"" + std::string(text) + "\"");
      return sink_.Number(text);
    }
    case Kind::kString: sink_.String(v.AsString()); return {};
    case Kind::kDuration: return sink_.Int(v.AsDuration().count());
    case Kind::kTime: return WriteTime(v);
    case Kind::kList:
      sink_.OpenList();
      if (v.AsList().empty()) {
        sink_.CloseList(false, stack_.size());
        return {};
      }
      stack_.push_back(Frame{FrameKind::kList, v, 0, false, 0});
      break;
    case Kind::kMap: {
      const value::Map& map = v.AsMap();
      sink_.OpenMap(map.size());
      if (map.empty()) {
        sink_.CloseMap(false, stack_.size());
        return {};
      }
      size_t begin = sorted_.size();
      for (const value::Map::Entry& e : map) sorted_.push_back(&e);
      auto first = sorted_.begin() + static_cast<ptrdiff_t>(begin);
      auto by_key = [](const value::Map::Entry* a, const value::Map::Entry* b) { return a->first < b->first; };
      // Maps written by Go programs often come in key order already.
      if (!std::is_sorted(first, sorted_.end(), by_key)) std::sort(first, sorted_.end(), by_key);
      stack_.push_back(Frame{FrameKind::kMap, v, 0, false, begin});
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
      sink_.OpenMap(r.type->DataFields().size());
      stack_.push_back(Frame{FrameKind::kRecord, v, 0, false, 0});
      break;
    }
  }
  if (stack_.size() > kMaxDepth) return core::New("json: unsupported value: nested too deeply");
  return {};
}

template <class Sink>
core::Status Walker<Sink>::Run(const Value& root) {
  if (core::Status s = Open(root); s) return s;
  Value field;  // the current record field, alive while it is written
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    size_t depth = stack_.size();
    const Value* next = nullptr;
    switch (f.kind) {
      case FrameKind::kList: {
        const value::List& items = f.self.AsList();
        if (f.index < items.size()) {
          sink_.Item(f.index == 0, depth);
          next = &items[f.index++];
        } else {
          sink_.CloseList(true, depth);
        }
        break;
      }
      case FrameKind::kMap:
        if (f.index < f.self.AsMap().size()) {
          const value::Map::Entry* e = sorted_[f.sorted_begin + f.index];
          sink_.Key(e->first, f.index == 0, depth);
          ++f.index;
          next = &e->second;
        } else {
          sink_.CloseMap(true, depth);
        }
        break;
      case FrameKind::kRecord: {
        if (const auto* df = value::NextDataField(f.self.AsRecord(), f.index, field)) {
          sink_.Key(df->name, !f.any, depth);
          f.any = true;
          next = &field;
        } else {
          sink_.CloseMap(f.any, depth);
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
  }
  return {};
}

// JSON text.
class TextSink {
 public:
  TextSink(std::string& out, const WriteOptions& options)
      : out_(out), options_(options), pretty_(!options.prefix.empty() || !options.indent.empty()) {}

  void Null() { out_ += "null"; }
  void Bool(bool b) { out_ += b ? "true" : "false"; }
  core::Status Int(int64_t i) { return Integer(i); }
  core::Status Uint(uint64_t u) { return Integer(u); }
  core::Status Number(std::string_view text) {
    out_ += text;
    return {};
  }
  void String(std::string_view s) { AppendString(out_, s, options_.escape_html); }
  void OpenList() { out_ += '['; }
  void Item(bool first, size_t depth) {
    if (!first) out_ += ',';
    if (pretty_) Newline(depth);
  }
  // nonempty: whether any item was written (an empty container stays on
  // one line).
  void CloseList(bool nonempty, size_t depth) {
    if (nonempty && pretty_) Newline(depth - 1);
    out_ += ']';
  }
  void OpenMap(size_t) { out_ += '{'; }
  void Key(std::string_view key, bool first, size_t depth) {
    Item(first, depth);
    AppendString(out_, key, options_.escape_html);
    out_ += pretty_ ? ": " : ":";
  }
  void CloseMap(bool nonempty, size_t depth) {
    if (nonempty && pretty_) Newline(depth - 1);
    out_ += '}';
  }

 private:
  template <class I>
  core::Status Integer(I i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), i);
    out_.append(buf, r.ptr);
    return {};
  }
  void Newline(size_t depth) {
    out_ += '\n';
    out_ += options_.prefix;
    for (size_t i = 0; i < depth; ++i) out_ += options_.indent;
  }

  std::string& out_;
  const WriteOptions& options_;
  bool pretty_;
};

// The plain data that reading the JSON text back would give: maps (keys
// in the text's order), lists, strings with invalid UTF-8 mended, and
// numbers as the reader's number mode makes them.
class DataSink {
 public:
  explicit DataSink(NumberMode numbers) : numbers_(numbers) {}

  void Null() { Emit(Value()); }
  void Bool(bool b) { Emit(Value(b)); }
  core::Status Int(int64_t i) { return Integer(i); }
  core::Status Uint(uint64_t u) { return Integer(u); }
  core::Status Number(std::string_view text) {
    core::Result<Value> v = NumberValue(text, numbers_);
    if (!v) return v.error();
    Emit(std::move(*v));
    return {};
  }
  void String(std::string_view s) { Emit(Value(ValidUtf8(s))); }
  void OpenList() { open_.push_back(Open{false, {}, {}, {}}); }
  void Item(bool, size_t) {}
  void CloseList(bool, size_t) { Close(Value(std::move(open_.back().list))); }
  void OpenMap(size_t n) {
    open_.push_back(Open{true, {}, {}, {}});
    open_.back().entries.reserve(n);
  }
  void Key(std::string_view key, bool, size_t) { open_.back().key = ValidUtf8(key); }
  void CloseMap(bool, size_t) { Close(Value::MapFrom(open_.back().entries)); }

  Value Take() { return std::move(root_); }

 private:
  struct Open {
    bool map;
    value::List list;
    std::vector<value::Map::Entry> entries;
    std::string key;
  };

  template <class I>
  core::Status Integer(I i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), i);
    return Number(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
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
      top.entries.emplace_back(std::move(top.key), std::move(v));
    } else {
      top.list.push_back(std::move(v));
    }
  }

  NumberMode numbers_;
  std::vector<Open> open_;
  Value root_;
};

}  // namespace

void AppendString(std::string& out, std::string_view s, bool escape_html) {
  const bool* table = escape_html ? kSafe.html_safe : kSafe.safe;
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;  // start of bytes not yet copied
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (table[c]) {
        ++p;
        continue;
      }
      out.append(run, static_cast<size_t>(p - run));
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      run = ++p;
      continue;
    }
    size_t n = ValidUtf8Length(p, end);
    if (n == 0) {
      out.append(run, static_cast<size_t>(p - run));
      out += "\\ufffd";
      run = ++p;
      continue;
    }
    // U+2028 and U+2029 break JavaScript string literals.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
        (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
      out.append(run, static_cast<size_t>(p - run));
      out += "\\u202";
      out += kHex[static_cast<unsigned char>(p[2]) & 0xF];
      p += 3;
      run = p;
      continue;
    }
    p += n;
  }
  out.append(run, static_cast<size_t>(p - run));
  out += '"';
}

core::Status Append(std::string& out, const Value& v, const WriteOptions& options) {
  try {
    TextSink sink(out, options);
    if (core::Status s = Walker<TextSink>(sink).Run(v); s) return s;
    if (options.trailing_newline) out += '\n';
    return {};
  } catch (const std::bad_alloc&) {
    return core::New("json: out of memory writing document");
  }
}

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
    return core::Fail("json: out of memory converting document");
  }
}

}  // namespace platform::json
