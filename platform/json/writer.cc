#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <span>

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

// Writes iteratively with an explicit stack of open containers, so that
// deep values cost heap, not call stack.
class Writer {
 public:
  Writer(std::string& out, const WriteOptions& options)
      : out_(out), options_(options), pretty_(!options.prefix.empty() || !options.indent.empty()) {}

  core::Status Run(const Value& root);

 private:
  enum class FrameKind : uint8_t { kList, kMap, kRecord };
  struct Frame {
    FrameKind kind;
    Value self;  // keeps the container, and so the children pointed at, alive
    size_t index = 0;
    std::vector<const value::Map::Entry*> sorted;
  };

  void Newline(size_t depth) {
    out_ += '\n';
    out_ += options_.prefix;
    for (size_t i = 0; i < depth; ++i) out_ += options_.indent;
  }
  void Key(std::string_view key, bool first, size_t depth) {
    if (!first) out_ += ',';
    if (pretty_) Newline(depth);
    AppendString(out_, key, options_.escape_html);
    out_ += pretty_ ? ": " : ":";
  }
  // Writes a scalar, or opens a container and pushes its frame.
  core::Status Open(const Value& v);
  core::Status WriteFloat(const Value& v);
  core::Status WriteTime(const Value& v);

  std::string& out_;
  const WriteOptions& options_;
  bool pretty_;
  std::vector<Frame> stack_;
};

core::Status Writer::WriteFloat(const Value& v) {
  double f = v.AsFloat();
  if (std::isnan(f) || std::isinf(f)) {
    std::string text;
    value::AppendFloatG(text, f, 64);
    return core::New("json: unsupported value: " + text);
  }
  value::AppendFloatJson(out_, f, v.num_type() == value::NumType::kFloat32 ? 32 : 64);
  return {};
}

core::Status Writer::WriteTime(const Value& v) {
  std::string text = value::FormatRfc3339(v.AsTime());
  // Go refuses years it cannot write in four digits.
  if (text.size() < 5 || text[4] != '-' || text[0] == '-')
    return core::New(
        "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year outside of range "
        "[0,9999]");
  out_ += '"';
  out_ += text;
  out_ += '"';
  return {};
}

core::Status Writer::Open(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: out_ += "null"; return {};
    case Kind::kBool: out_ += v.AsBool() ? "true" : "false"; return {};
    case Kind::kInt: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof(buf), v.AsInt());
      out_.append(buf, r.ptr);
      return {};
    }
    case Kind::kUint: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof(buf), v.AsUint());
      out_.append(buf, r.ptr);
      return {};
    }
    case Kind::kFloat: return WriteFloat(v);
    case Kind::kNumber: {
      std::string_view text = v.AsNumberText();
      // An empty number writes as 0, as Go has since 1.5.
      if (text.empty()) text = "0";
      if (!IsValidNumber(text)) return core::New("json: invalid number literal \"" + std::string(text) + "\"");
      out_ += text;
      return {};
    }
    case Kind::kString: AppendString(out_, v.AsString(), options_.escape_html); return {};
    case Kind::kDuration: out_ += std::to_string(v.AsDuration().count()); return {};
    case Kind::kTime: return WriteTime(v);
    case Kind::kList:
      if (v.AsList().empty()) {
        out_ += "[]";
        return {};
      }
      out_ += '[';
      stack_.push_back(Frame{FrameKind::kList, v, 0, {}});
      break;
    case Kind::kMap:
      if (v.AsMap().empty()) {
        out_ += "{}";
        return {};
      }
      out_ += '{';
      stack_.push_back(Frame{FrameKind::kMap, v, 0, v.AsMap().Sorted()});
      break;
    case Kind::kRecord: {
      const value::RecordRef& r = v.AsRecord();
      if (const value::MarshalHook& hook = r.type->marshal()) {
        core::Result<Value> m = hook(r.object);
        if (!m) return core::Wrap(m.error(), "json: error calling MarshalJSON for type " + value::GoTypeName(v));
        if (m->IsRecord() && m->AsRecord().type->marshal())
          return core::New("json: marshal hook of " + value::GoTypeName(v) + " returned a record with a hook");
        return Open(*m);
      }
      out_ += '{';
      stack_.push_back(Frame{FrameKind::kRecord, v, 0, {}});
      break;
    }
  }
  if (stack_.size() > kMaxDepth) return core::New("json: unsupported value: nested too deeply");
  return {};
}

core::Status Writer::Run(const Value& root) {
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
          if (f.index > 0) out_ += ',';
          if (pretty_) Newline(depth);
          next = &items[f.index++];
        } else {
          if (pretty_) Newline(depth - 1);
          out_ += ']';
        }
        break;
      }
      case FrameKind::kMap:
        if (f.index < f.sorted.size()) {
          const value::Map::Entry* e = f.sorted[f.index];
          Key(e->first, f.index == 0, depth);
          ++f.index;
          next = &e->second;
        } else {
          if (pretty_) Newline(depth - 1);
          out_ += '}';
        }
        break;
      case FrameKind::kRecord: {
        const value::RecordRef& r = f.self.AsRecord();
        std::span<const value::RecordType::DataField> fields = r.type->DataFields();
        // f.index counts fields looked at; sorted stays empty until the
        // first field is written, marking whether a comma is due.
        while (f.index < fields.size()) {
          const auto& df = fields[f.index++];
          void* obj = value::WalkEmbedded(r.object, df.path, false);
          if (!obj) continue;  // a nil embedded pointer hides its fields
          const value::Field& fd = df.path.field();
          if (df.omitempty && fd.IsZero(obj)) continue;
          bool first = f.sorted.empty();
          if (first) f.sorted.push_back(nullptr);
          Key(df.name, first, depth);
          field = fd.Get(value::RecordRef{obj, nullptr, r.is_mutable, r.owner});
          next = &field;
          break;
        }
        if (!next) {
          if (!f.sorted.empty() && pretty_) Newline(depth - 1);
          out_ += '}';
        }
        break;
      }
    }
    if (!next) {
      stack_.pop_back();
      continue;
    }
    if (core::Status s = Open(*next); s) return s;
  }
  return {};
}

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
    Writer w(out, options);
    if (core::Status s = w.Run(v); s) return s;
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

}  // namespace platform::json
