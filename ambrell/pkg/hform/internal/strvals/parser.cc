#include "ambrell/pkg/hform/internal/strvals/parser.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/core/ascii.h"
#include "platform/core/format.h"

namespace ambrell::hform::internal::strvals {

namespace core = platform::core;
using platform::value::List;
using platform::value::Map;
using platform::value::Value;

namespace {

constexpr int kEOF = -1;

// The input ended where a parse could stop; ends parsing successfully.
const core::Error kEnd = core::New("EOF");

// An existing entry of the wrong kind for the path that names it.
struct KindMismatch {
  std::string what;
};

struct Read {
  std::string text;
  int stop = kEOF;  // the stop character, or kEOF
};

// Go's %q of a rune slice: each character quoted, in brackets.
std::string QuoteRunes(std::string_view s) {
  std::string out = "[";
  size_t i = 0;
  while (i < s.size()) {
    size_t n = 1;
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    n = std::min(n, s.size() - i);
    if (out.size() > 1) out += ' ';
    std::string ch(s.substr(i, n));
    if (ch == "'")
      out += "'\\''";
    else if (ch == "\\")
      out += "'\\\\'";
    else
      out += "'" + ch + "'";
    i += n;
  }
  return out + "]";
}

class Parser {
 public:
  Parser(std::string_view text, bool typed) : in_(text), typed_(typed) {}

  core::Status Parse(Map& data) {
    for (;;) {
      core::Status err = Key(data, 0);
      if (!err) continue;
      if (err == kEnd) return {};
      return err;
    }
  }

 private:
  Read Until(std::string_view stops) {
    Read r;
    while (pos_ < in_.size()) {
      char c = in_[pos_++];
      if (c == '\\') {
        if (pos_ >= in_.size()) return r;
        r.text += in_[pos_++];
        continue;
      }
      if (stops.find(c) != std::string_view::npos) {
        r.stop = static_cast<unsigned char>(c);
        return r;
      }
      r.text += c;
    }
    return r;
  }

  Value Typed(std::string text) const {
    if (!typed_) return Value(std::move(text));
    if (platform::core::EqualFoldAscii(text, "true")) return Value(true);
    if (platform::core::EqualFoldAscii(text, "false")) return Value(false);
    if (platform::core::EqualFoldAscii(text, "null")) return Value();
    if (text == "0") return Value(int64_t{0});
    if (!text.empty() && text[0] != '0') {
      std::string_view digits = text;
      if (digits.front() == '+') digits.remove_prefix(1);
      int64_t n = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
          !(digits != std::string_view(text) && (digits.front() == '-' || digits.front() == '+'))) {
        return Value(n);
      }
    }
    return Value(std::move(text));
  }

  static void Set(Map& data, const std::string& key, Value v) {
    if (!key.empty()) data.Set(key, std::move(v));
  }

  // A braced list; nullopt (with nothing consumed) when the value is not one.
  core::Status ValueList(std::optional<List>& out) {
    if (pos_ >= in_.size()) return kEnd;
    if (in_[pos_] != '{') return {};
    ++pos_;
    List list;
    for (;;) {
      Read r = Until(",}");
      if (r.stop == kEOF) return core::New("list must terminate with '}'");
      list.push_back(Typed(std::move(r.text)));
      if (r.stop == '}') {
        if (pos_ < in_.size() && in_[pos_] == ',') ++pos_;
        out = std::move(list);
        return {};
      }
    }
  }

  // The value after "="; kEnd when the input ends right there.
  core::Result<Value> ReadValue() {
    std::optional<List> list;
    if (core::Status err = ValueList(list)) return core::Fail(err);
    if (list) return Value(std::move(*list));
    return Typed(Until(",").text);
  }

  core::Result<int64_t> Index() {
    Read r = Until("]");
    if (r.stop == kEOF) return core::Fail("EOF");
    int64_t n = 0;
    std::string_view digits = r.text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        (digits.size() != r.text.size() && (digits.front() == '-' || digits.front() == '+'))) {
      return core::Fail(core::Sprintf("strconv.Atoi: parsing %q: %s", r.text,
                                      ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
    }
    return n;
  }

  static core::Status SetIndex(List& list, int64_t i, Value v) {
    if (i < 0) return core::Errorf("negative %d index not allowed", i);
    if (i > kMaxIndex) {
      return core::Errorf("index of %d is greater than maximum supported index of %d", i, kMaxIndex);
    }
    if (static_cast<int64_t>(list.size()) <= i) list.resize(static_cast<size_t>(i) + 1);
    list[static_cast<size_t>(i)] = std::move(v);
    return {};
  }

  core::Status Key(Map& data, int nest) {
    core::Status err;
    try {
      err = KeyBody(data, nest);
    } catch (const KindMismatch& m) {
      err = core::New("unable to parse key: " + m.what);
    }
    return err;
  }

  core::Status KeyBody(Map& data, int nest) {
    Read r = Until("=[,.");
    const std::string& k = r.text;
    switch (r.stop) {
      case kEOF:
        if (k.empty()) return kEnd;
        return core::Errorf("key %q has no value", k);
      case ',': Set(data, k, Value("")); return core::Errorf("key %q has no value (cannot end with ,)", k);
      case '=': {
        auto v = ReadValue();
        if (!v) {
          if (v.error() == kEnd) Set(data, k, Value(""));
          return v.error();
        }
        Set(data, k, std::move(*v));
        return {};
      }
      case '[': {
        auto i = Index();
        if (!i) return core::Wrap(i.error(), "error parsing index");
        List list;
        if (const Value* existing = data.Find(k)) {
          if (!existing->IsList()) throw KindMismatch{core::Sprintf("value of %q is not a list", k)};
          list = existing->AsList();
        }
        core::Status e = ListItem(list, *i, nest);
        Set(data, k, Value(std::move(list)));
        return e;
      }
      default: {  // '.'
        if (nest + 1 > kMaxNestedNameLevel) {
          return core::Errorf("value name nested level is greater than maximum supported nested level of %d",
                              kMaxNestedNameLevel);
        }
        if (Value* existing = data.Find(k)) {
          if (!existing->IsMap()) throw KindMismatch{core::Sprintf("value of %q is not a map", k)};
          core::Status e = Key(existing->MutableMap(), nest + 1);
          if (!e && existing->AsMap().empty()) return core::Errorf("key map %q has no value", k);
          return e;
        }
        Map inner;
        core::Status e = Key(inner, nest + 1);
        if (!e && inner.empty()) return core::Errorf("key map %q has no value", k);
        if (!inner.empty()) Set(data, k, Value(std::move(inner)));
        return e;
      }
    }
  }

  core::Status ListItem(List& list, int64_t i, int nest) {
    if (i < 0) return core::Errorf("negative %d index not allowed", i);
    Read r = Until("[.=");
    if (!r.text.empty()) return core::Errorf("unexpected data at end of array index: %s", QuoteRunes(r.text));
    switch (r.stop) {
      case kEOF: return {};
      case '=': {
        auto v = ReadValue();
        if (!v) {
          if (v.error() == kEnd) return SetIndex(list, i, Value(""));
          return v.error();
        }
        return SetIndex(list, i, std::move(*v));
      }
      case '[': {
        auto j = Index();
        if (!j) return core::Wrap(j.error(), "error parsing index");
        List inner;
        if (static_cast<int64_t>(list.size()) > i && !list[static_cast<size_t>(i)].IsNull()) {
          const Value& existing = list[static_cast<size_t>(i)];
          if (!existing.IsList()) throw KindMismatch{core::Sprintf("element %d is not a list", i)};
          inner = existing.AsList();
        }
        if (core::Status e = ListItem(inner, *j, nest)) return e;
        return SetIndex(list, i, Value(std::move(inner)));
      }
      default: {  // '.'
        if (static_cast<int64_t>(list.size()) > i) {
          Value& existing = list[static_cast<size_t>(i)];
          if (!existing.IsMap()) existing = Value::MakeMap();
          return Key(existing.MutableMap(), nest);
        }
        Map inner;
        if (core::Status e = Key(inner, nest)) return e;
        return SetIndex(list, i, Value(std::move(inner)));
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool typed_;
};

}  // namespace

core::Status ParseInto(std::string_view text, Map& dest) { return Parser(text, true).Parse(dest); }

core::Status ParseIntoString(std::string_view text, Map& dest) { return Parser(text, false).Parse(dest); }

}  // namespace ambrell::hform::internal::strvals
