/*
 * Parses one JSON document into a Value by recursive descent. ReadValue picks the reader from the
 * first character, and objects and arrays call it again for their members with a greater depth.
 * All the readers share the cursor i_, which each leaves just past what it consumed. The first
 * failure is passed straight up, and its message gives the cursor's offset at that moment.
 */
#include "platform/template/jsondata.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "platform/template/strconv.h"

namespace platform::tmpl {

using value::Value;

namespace {

// Nesting deeper than this is refused rather than risking the stack.
constexpr int kMaxDepth = 1000;

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  core::Result<Value> Document() {
    SkipSpace();
    auto v = ReadValue(0);
    if (!v) return v;
    SkipSpace();
    // Only whitespace may follow the value, so "1 2" is refused at the 2.
    if (i_ != s_.size()) return Error("invalid character after top-level value");
    return v;
  }

 private:
  core::Result<Value> Error(std::string_view what) {
    return core::Fail(fmt::format("invalid json at offset {}: {}", i_, what));
  }
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  // Moves the cursor only on a full match. It does not look at what follows, so in "truex" the x
  // is left for the caller, which rejects it.
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  core::Result<Value> ReadValue(int depth) {
    // The top-level value has depth 0, so 1001 nested arrays are accepted, the innermost at depth
    // 1000, while a value inside that one is at 1001 and fails.
    if (depth > kMaxDepth) return Error("nesting too deep");
    if (i_ >= s_.size()) return Error("unexpected end of input");
    char c = s_[i_];
    switch (c) {
      case '{': return ReadObject(depth);
      case '[': return ReadArray(depth);
      case '"': {
        auto s = ReadString();
        if (!s) return core::Fail(s.error());
        return Value(std::move(*s));
      }
      case 't': if (Literal("true")) return Value(true); break;
      case 'f': if (Literal("false")) return Value(false); break;
      case 'n': if (Literal("null")) return Value(); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber();
    }
    // Also reached by a misspelled literal: "tru" breaks out of the switch and is reported by its
    // first letter, with the cursor still on it.
    return Error(fmt::format("invalid character {}", QuoteRune(static_cast<unsigned char>(c))));
  }

  // Expects the cursor on the opening brace. The empty object is handled before the loop, so after
  // a comma the loop insists on another key and {"a":1,} fails with "expected object key".
  core::Result<Value> ReadObject(int depth) {
    ++i_;
    Value out = Value::MakeMap();
    // Refers to the map inside out, so out must stay in place while members are added.
    value::Map& m = out.MutableMap();
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return out;
    }
    while (true) {
      SkipSpace();
      if (i_ >= s_.size() || s_[i_] != '"') return Error("expected object key");
      auto key = ReadString();
      if (!key) return core::Fail(key.error());
      SkipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return Error("expected ':'");
      ++i_;
      SkipSpace();
      auto v = ReadValue(depth + 1);
      if (!v) return v;
      m.Set(std::move(*key), std::move(*v));
      SkipSpace();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return out;
      }
      return Error("expected ',' or '}'");
    }
  }

  // Expects the cursor on the opening bracket. As with objects, only the check before the loop
  // accepts an empty list; in [1,] the closing bracket reaches ReadValue and is an invalid
  // character.
  core::Result<Value> ReadArray(int depth) {
    ++i_;
    value::List items;
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Value(std::move(items));
    }
    while (true) {
      SkipSpace();
      auto v = ReadValue(depth + 1);
      if (!v) return v;
      items.push_back(std::move(*v));
      SkipSpace();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return Value(std::move(items));
      }
      return Error("expected ',' or ']'");
    }
  }

  // Expects the cursor on the opening quote and returns the decoded text without quotes. Object
  // keys are read here too.
  core::Result<std::string> ReadString() {
    ++i_;
    std::string out;
    while (true) {
      if (i_ >= s_.size()) return core::Fail(Error("unterminated string").error());
      // Unsigned, because a UTF-8 byte such as 0xC3 would be negative where char is signed and
      // would be taken for a control character below.
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) return core::Fail(Error("control character in string").error());
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      if (i_ + 1 >= s_.size()) return core::Fail(Error("unterminated string").error());
      char e = s_[i_ + 1];
      i_ += 2;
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
          // Reads four hex digits and moves the cursor only on success. Setting bit 0x20 folds
          // upper case into lower, so "00E9" gives 14 * 16 + 9 = 233, which is U+00E9.
          auto hex4 = [&](char32_t* r) {
            if (i_ + 4 > s_.size()) return false;
            char32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              char h = s_[i_ + k];
              int d = (h >= '0' && h <= '9') ? h - '0'
                      : ((h | 0x20) >= 'a' && (h | 0x20) <= 'f') ? (h | 0x20) - 'a' + 10 : -1;
              if (d < 0) return false;
              v = v * 16 + static_cast<char32_t>(d);
            }
            i_ += 4;
            *r = v;
            return true;
          };
          char32_t r;
          if (!hex4(&r)) return core::Fail(Error("bad unicode escape").error());
          if (r >= 0xD800 && r < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            size_t save = i_;
            i_ += 2;
            char32_t lo;
            if (hex4(&lo) && lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              i_ = save;
              r = 0xFFFD;
            }
          } else if (r >= 0xD800 && r < 0xE000) {
            r = 0xFFFD;
          }
          AppendRune(out, r);
          break;
        }
        default:
          return core::Fail(Error("bad escape").error());
      }
    }
  }

  core::Result<Value> ReadNumber() {
    size_t start = i_;
    // Cleared by a fraction or an exponent, so 1.0 and 1e3 become floats even though their values
    // are whole.
    bool is_int = true;
    if (s_[i_] == '-') ++i_;
    auto digits = [&] {
      size_t b = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > b;
    };
    if (!digits()) return Error("bad number");
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      is_int = false;
      if (!digits()) return Error("bad number");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      is_int = false;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return Error("bad number");
    }
    // strtoll and strtod need a terminating NUL, which a view into the input does not have.
    std::string text(s_.substr(start, i_ - start));
    if (is_int) {
      errno = 0;
      char* end = nullptr;
      long long v = std::strtoll(text.c_str(), &end, 10);
      // An integer beyond int64, such as 9223372036854775808, sets errno to ERANGE and goes on to
      // be read as a double.
      if (errno == 0 && end == text.c_str() + text.size()) {
        return Value::Int(v, value::NumType::kInt64);
      }
    }
    errno = 0;
    double d = std::strtod(text.c_str(), nullptr);
    // ERANGE is also set on underflow, so infinity is tested as well: 1e400 is refused, while
    // 1e-400 is kept as the tiny or zero value strtod returns.
    if (errno == ERANGE && std::isinf(d)) return Error("number out of range");
    return Value(d);
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

core::Result<Value> ParseJsonData(std::string_view text) { return Reader(text).Document(); }

}  // namespace platform::tmpl
