// String functions of the library.
#include <algorithm>

#include <fmt/format.h>

#include "platform/template/sprig_internal.h"
#include "platform/template/strconv.h"
#include "platform/unicode/characters.h"
#include "platform/value/format.h"

namespace platform::tmpl::sprig {

namespace {

using Args = std::span<const Value>;

// Decodes the text so that callers can index and change whole code points. The byte count is an
// upper bound for the reserve, since a code point takes at least one byte.
std::u32string Runes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w;
    out.push_back(DecodeRune(s, i, &w));
    i += w;
  }
  return out;
}

std::string FromRunes(std::u32string_view r) {
  std::string out;
  out.reserve(r.size());
  for (char32_t c : r) AppendRune(out, c);
  return out;
}

// Calls f once per rune, from left to right. Title depends on that order because its callback
// remembers the previous rune. The result may differ in byte length from the input, so the reserve
// is just a first guess.
template <class F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w;
    char32_t r = DecodeRune(s, i, &w);
    AppendRune(out, f(r));
    i += w;
  }
  return out;
}

bool IsTitleCase(char32_t r) { return unicode::CharType(r) == U_TITLECASE_LETTER; }
// The ASCII list leaves out $ + < = > ^ ` | and ~, which Unicode classes as symbols and not as
// punctuation. In NextWord those characters end up as kOther.
bool IsPunct(char32_t r) {
  if (r < 0x80)
    return std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(static_cast<char>(r)) != std::string_view::npos;
  return unicode::IsPunct(r);
}
// Wider than a digit test: letter numbers such as Roman numerals and other numbers such as
// fractions count too.
bool IsNumber(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  auto t = unicode::CharType(r);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
// Letters count, apart from the Han ideograph ranges. Those have no case and no spaces between
// words, and NextWord groups them under kOther. The test against 0x3400 settles the common scripts
// early.
bool IsAlphabet(char32_t r) {
  if (!IsLetter(r)) return false;
  if (r < 0x3400) return true;
  if ((r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x3400 && r <= 0x4DBF) || (r >= 0x20000 && r <= 0x2FA1F) ||
      (r >= 0xF900 && r <= 0xFAFF)) {
    return false;
  }
  return true;
}
bool IsConnector(char32_t r) { return r == '-' || r == '_' || IsSpace(r); }

std::string TrimSpace(std::string_view s) { return std::string(core::TrimSpace(s)); }

// The cutset is a set of runes and not a prefix or suffix, so trimming "-+" from "+-a-b-+" gives
// "a-b". Both ends are decoded rune by rune, which keeps multi-byte characters whole.
std::string TrimCutset(std::string_view s, std::string_view cutset) {
  std::u32string cut = Runes(cutset);
  auto in = [&](char32_t r) { return cut.find(r) != std::u32string::npos; };
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t w;
    char32_t r = DecodeRune(s, b, &w);
    if (!in(r)) break;
    b += w;
  }
  while (e > b) {
    size_t w;
    char32_t r = DecodeLastRune(s, e, &w);
    if (!in(r)) break;
    e -= w;
  }
  return std::string(s.substr(b, e - b));
}

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl) {
  std::string out;
  // For "ab" and "-" this gives "-a-b-".
  if (old.empty()) {
    // Go inserts the replacement before every rune and at the end.
    out += repl;
    for (size_t i = 0; i < s.size();) {
      size_t w;
      DecodeRune(s, i, &w);
      out.append(s.substr(i, w));
      out += repl;
      i += w;
    }
    return out;
  }
  // Searches from left to right without overlap and doesn't look again at inserted text: replacing
  // "aa" by "b" in "aaa" gives "ba".
  size_t pos = 0;
  while (true) {
    size_t f = s.find(old, pos);
    if (f == std::string_view::npos) break;
    out.append(s.substr(pos, f - pos));
    out += repl;
    pos = f + old.size();
  }
  out.append(s.substr(pos));
  return out;
}

// The size product for the reserve is not checked here. The "repeat" function limits it before
// calling, and a new caller has to do the same.
std::string Repeat(std::string_view s, int64_t n) {
  std::string out;
  if (n <= 0 || s.empty()) return out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out += s;
  return out;
}

// Go's strings.Split with n < 0, or SplitN.
std::vector<std::string> Split(std::string_view s, std::string_view sep, int64_t n) {
  std::vector<std::string> out;
  // A limit of zero gives no pieces, a positive one at most n with the remainder in the last, and
  // a negative one no limit. An empty separator splits into runes. Empty text then gives no pieces
  // at all, whereas with a real separator it gives one empty piece.
  if (n == 0) return out;
  if (sep.empty()) {
    for (size_t i = 0; i < s.size();) {
      if (n > 0 && static_cast<int64_t>(out.size()) == n - 1) {
        out.emplace_back(s.substr(i));
        return out;
      }
      size_t w;
      DecodeRune(s, i, &w);
      out.emplace_back(s.substr(i, w));
      i += w;
    }
    return out;
  }
  size_t pos = 0;
  // Stops one piece early to leave room for the remainder. "a,b,c" with n = 2 takes "a", and "b,c"
  // is added after the loop.
  while (n < 0 || static_cast<int64_t>(out.size()) < n - 1) {
    size_t f = s.find(sep, pos);
    if (f == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, f - pos));
    pos = f + sep.size();
  }
  out.emplace_back(s.substr(pos));
  return out;
}

Value IndexedMap(const std::vector<std::string>& parts) {
  Value out = Value::MakeMap();
  value::Map& m = out.MutableMap();
  for (size_t i = 0; i < parts.size(); ++i) m.Set("_" + std::to_string(i), Value(parts[i]));
  return out;
}

// goutils' AbbreviateFull.
core::Result<std::string> AbbreviateFull(std::string_view str, int64_t offset, int64_t max) {
  if (str.empty()) return std::string();
  if (max < 4) {
    return core::Fail("stringutils illegal argument: Minimum abbreviation width is 4");
  }
  // Lengths and offsets here are bytes, and the three dots count towards max.
  int64_t len = static_cast<int64_t>(str.size());
  if (len <= max) return std::string(str);
  if (offset > len) offset = len;
  // Near the end of the text the offset moves left, so that the tail shown fills the whole max - 3
  // bytes.
  if (len - offset < max - 3) offset = len - (max - 3);
  // Replacing four bytes or fewer with dots in front would gain next to nothing, so only the end
  // is cut. "hello world" with max 8 gives "hello...".
  if (offset <= 4) return std::string(str.substr(0, static_cast<size_t>(max - 3))) + "...";
  // Dots on both sides take six bytes, which leaves one for text at a width of 7.
  if (max < 7) {
    return core::Fail("stringutils illegal argument: Minimum abbreviation width with offset is 7");
  }
  // Text remains on both sides. The recursive call starts at offset 0 with max - 3, which is at
  // least 4 here, so it can't fail on the minimum width. With offset 5 and max 10,
  // "abcdefghijklmno" becomes "..." plus "fghi...".
  if (offset + max - 3 < len) {
    auto inner = AbbreviateFull(str.substr(static_cast<size_t>(offset)), 0, max - 3);
    return "..." + (inner ? *inner : std::string());
  }
  // The window reaches the end of the text, so only the front gets dots: the same text with offset
  // 10 and max 10 gives "...ijklmno".
  return "..." + std::string(str.substr(static_cast<size_t>(len - (max - 3))));
}

// goutils' WrapCustom.
std::string WrapCustom(std::string_view str, int64_t wrap, std::string_view nl, bool long_words) {
  if (str.empty()) return "";
  std::string newline = nl.empty() ? "\n" : std::string(nl);
  // A width of zero or less is raised to 1, since otherwise the hard cut below would not move
  // forward.
  if (wrap < 1) wrap = 1;
  size_t w = static_cast<size_t>(wrap);
  size_t len = str.size();
  size_t offset = 0;
  std::string out;
  while (len - offset > w) {
    // Drops spaces at the start of a line, so a run of spaces at a break doesn't indent the next
    // line.
    if (str[offset] == ' ') {
      ++offset;
      continue;
    }
    // The window is one byte wider than the line, so that a space right after a full line is found
    // as the break. The loop condition guarantees that this extra byte exists.
    size_t end = w + offset + 1;
    size_t found = str.substr(offset, end - offset).rfind(' ');
    if (found != std::string_view::npos) {
      size_t at = found + offset;
      out.append(str.substr(offset, at - offset));
      out += newline;
      offset = at + 1;
    } else if (long_words) {
      // No space fits within the line, so the word is cut after w bytes. This is the wrapWith
      // behaviour; wrap takes the next branch.
      out.append(str.substr(offset, w));
      out += newline;
      offset += w;
    } else {
      // Leaves the long word whole and breaks at the first space behind it. Wrapping "aa bbbbbb c"
      // at 3 gives the lines "aa", "bbbbbb" and "c".
      size_t e = w + offset;
      size_t idx = str.find(' ', e);
      if (idx == std::string_view::npos) {
        out.append(str.substr(offset));
        // Everything has been copied, so this ends the loop and makes the final append add
        // nothing.
        offset = len;
      } else {
        out.append(str.substr(offset, idx - offset));
        out += newline;
        offset = idx + 1;
      }
    }
  }
  out.append(str.substr(offset));
  return out;
}

// r0 is the rune just read and r1 the one before it, which is written only once its successor is
// known. That delay is what lets a connector be dropped. "foo_bar" becomes "FooBar".
std::string CamelCase(std::string_view str) {
  if (str.empty()) return "";
  std::u32string rs = Runes(str);
  std::u32string buf;
  size_t i = 0;
  char32_t r0 = 0, r1;
  bool have = false;
  // Leading connectors are copied unchanged, and the first other rune is made upper case.
  while (i < rs.size()) {
    r0 = rs[i++];
    have = true;
    if (!IsConnector(r0)) {
      r0 = ToUpper(r0);
      break;
    }
    buf.push_back(r0);
  }
  // The first scan used up the whole text, so there is no later rune to pair with. "__a" ends here
  // as "__A".
  if (i >= rs.size()) {
    if (have && !IsConnector(r0))
      buf.push_back(r0);
    else if (have && buf.empty())
      buf.push_back(r0);
    return FromRunes(buf);
  }
  while (i < rs.size()) {
    r1 = r0;
    r0 = rs[i++];
    // In a run of connectors all but the last are kept: "a__b" becomes "A_B".
    if (IsConnector(r0) && IsConnector(r1)) {
      buf.push_back(r1);
      continue;
    }
    // r1 is not written in this branch, which removes the connector, and the rune after it starts
    // a new capital. In the other branch the current rune is made lower case, so "fooBAR" becomes
    // "Foobar".
    if (IsConnector(r1)) {
      r0 = ToUpper(r0);
    } else {
      r0 = ToLower(r0);
      buf.push_back(r1);
    }
  }
  // Writes the rune still held back. A connector at the end of the text survives this way: "foo_"
  // gives "Foo_".
  buf.push_back(r0);
  return FromRunes(buf);
}

// xstrings' word splitter for snake and kebab case.
enum class Word { kInvalid, kNumber, kUpper, kAlphabet, kConnector, kPunct, kOther };

// Both views point into the text passed to NextWord, so the buffer behind it must stay alive and
// unchanged while a Scan is in use.
struct Scan {
  Word type = Word::kInvalid;
  std::u32string_view word, rest;
};

// Takes the longest leading run of one class; word and rest together make up the input. Non-empty
// input gives at least one rune, which is what ends the loops in CamelToLower. Empty input gives
// kInvalid with both views empty.
Scan NextWord(std::u32string_view str) {
  Scan s;
  if (str.empty()) return s;
  size_t off = 0;
  char32_t r = str[0];
  off = 1;
  std::u32string_view rem = str.substr(1);
  auto take = [&](auto pred) {
    while (!rem.empty() && pred(rem[0])) {
      ++off;
      rem = rem.substr(1);
    }
  };
  // The replacement character forms a word of its own, one rune long. The order of the tests
  // matters from here on: '-' and '_' are also punctuation, but have to be seen as connectors
  // first.
  if (r == 0xFFFD) {
    s.type = Word::kInvalid;
  } else if (IsConnector(r)) {
    s.type = Word::kConnector;
    take(IsConnector);
  } else if (IsPunct(r)) {
    s.type = Word::kPunct;
    take(IsPunct);
  } else if (IsUpper(r)) {
    s.type = Word::kUpper;
    if (!rem.empty()) {
      char32_t n = rem[0];
      if (IsUpper(n)) {
        take([](char32_t c) { return IsUpper(c); });
        // The last capital of a run belongs to the word that follows. "HTTPServer" first takes
        // "HTTPS", then gives back the "S", leaving "HTTP" and "Server".
        if (!rem.empty() && IsAlphabet(rem[0])) {
          --off;
          rem = str.substr(off);
        }
      } else if (IsAlphabet(n)) {
        // A single capital takes the small letters behind it, so "Server" is one kUpper word.
        take([](char32_t c) { return IsAlphabet(c) && !IsUpper(c); });
      }
    }
  } else if (IsAlphabet(r)) {
    s.type = Word::kAlphabet;
    take([](char32_t c) { return IsAlphabet(c) && !IsUpper(c); });
  } else if (IsNumber(r)) {
    s.type = Word::kNumber;
    take(IsNumber);
  } else {
    s.type = Word::kOther;
    take([](char32_t c) { return !(IsConnector(c) || IsAlphabet(c) || IsNumber(c) || IsPunct(c)); });
  }
  s.word = str.substr(0, off);
  s.rest = str.substr(off);
  return s;
}

// Only upper-case and connector words need changes; the rest is copied as it is. Each rune of a
// connector run is replaced separately, so two spaces give two underscores in snake case.
void LowerInto(std::u32string& buf, Word wt, std::u32string_view w, char32_t connector) {
  if (wt != Word::kUpper && wt != Word::kConnector) {
    buf.append(w);
    return;
  }
  for (char32_t r : w) {
    if (IsConnector(r))
      buf.push_back(connector);
    else if (IsUpper(r))
      buf.push_back(ToLower(r));
    else
      buf.push_back(r);
  }
}

// Keeps one word of look-ahead: a word is written, the next one is read, and the switch on the
// earlier type decides whether a connector goes between them. "FirstName" gives "first", a
// connector, and then "name" from the call after the loop.
std::string CamelToLower(std::string_view str, char32_t connector) {
  if (str.empty()) return "";
  // Must stay alive and unchanged for the whole function, since the words are views into it.
  std::u32string rs = Runes(str);
  std::u32string buf;
  Scan s = NextWord(rs);
  while (!s.rest.empty()) {
    // Connector words are left out here and written by their own case in the switch, so they
    // appear once.
    if (s.type != Word::kConnector) LowerInto(buf, s.type, s.word, connector);
    Word prev = s.type;
    std::u32string_view last = s.word;
    s = NextWord(s.rest);
    switch (prev) {
      case Word::kNumber:
        // Small letters and further numbers stay attached to a leading number: "10abcDef" becomes
        // "10abc_def".
        while (s.type == Word::kAlphabet || s.type == Word::kNumber) {
          LowerInto(buf, s.type, s.word, connector);
          s = NextWord(s.rest);
        }
        // kInvalid is also what NextWord returns at the end of the text, so no connector is left
        // hanging there.
        if (s.type != Word::kInvalid && s.type != Word::kPunct && s.type != Word::kConnector) {
          buf.push_back(connector);
        }
        break;
      case Word::kConnector: LowerInto(buf, prev, last, connector); break;
      case Word::kPunct: break;
      default: {
        if (s.type != Word::kNumber) {
          if (s.type != Word::kConnector && s.type != Word::kPunct) buf.push_back(connector);
          break;
        }
        // A number that ends the text stays attached to the word before it and is written after
        // the loop: "Area51" gives "area51".
        if (s.rest.empty()) break;
        std::u32string_view num = s.word;
        s = NextWord(s.rest);
        // What follows the number decides which side it joins. In "foo2Bar" a capital follows, so
        // it stays with the word before: "foo2_bar".
        if (s.type != Word::kAlphabet) {
          LowerInto(buf, Word::kNumber, num, connector);
          if (s.type != Word::kConnector && s.type != Word::kPunct) buf.push_back(connector);
          break;
        }
        // Small letters follow, so the connector goes in front of the number: "foo2bar" gives
        // "foo_2bar".
        buf.push_back(connector);
        LowerInto(buf, Word::kNumber, num, connector);
        while (s.type == Word::kAlphabet || s.type == Word::kNumber) {
          LowerInto(buf, s.type, s.word, connector);
          s = NextWord(s.rest);
        }
        if (s.type != Word::kInvalid && s.type != Word::kConnector && s.type != Word::kPunct) {
          buf.push_back(connector);
        }
      }
    }
  }
  // Writes the word still in hand. Text made of a single word doesn't enter the loop and is
  // handled here alone.
  LowerInto(buf, s.type, s.word, connector);
  return FromRunes(buf);
}

std::string SwapCase(std::string_view str) {
  std::u32string b = Runes(str);
  bool whitespace = true;
  for (char32_t& ch : b) {
    if (IsUpper(ch) || IsTitleCase(ch)) {
      ch = ToLower(ch);
      whitespace = false;
    } else if (IsLower(ch)) {
      // A small letter at the start of a word gets title case instead of upper case. The two
      // differ only for a few characters, such as U+01C6, whose title form is U+01C5 and whose
      // upper form is U+01C4.
      ch = whitespace ? ToTitle(ch) : ToUpper(ch);
      whitespace = false;
    } else {
      whitespace = IsSpace(ch);
    }
  }
  return FromRunes(b);
}

// In ASCII, anything but letters, digits and '_' starts a new word, the apostrophe included, so
// Title turns "it's" into "It'S". Beyond ASCII only spaces separate words.
bool IsTitleSeparator(char32_t r) {
  if (r <= 0x7F) {
    if ((r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_') return false;
    return true;
  }
  if (IsLetter(r) || IsDigit(r)) return false;
  return IsSpace(r);
}

std::string Title(std::string_view s) {
  // Starting with a space makes the first rune count as the start of a word. Later letters keep
  // their case: "hELLO" becomes "HELLO".
  char32_t prev = ' ';
  return MapRunes(s, [&](char32_t r) {
    bool sep = IsTitleSeparator(prev);
    prev = r;
    return sep ? ToTitle(r) : r;
  });
}

// Imitates the wording of Go's slice panics. With low_only the range is shown as [lo:hi];
// otherwise lo is ignored and the upper bound is shown against the length.
std::string RuntimeSliceError(int64_t lo, int64_t hi, size_t len, bool low_only) {
  if (low_only) return fmt::format("runtime error: slice bounds out of range [{}:{}]", lo, hi);
  return fmt::format("runtime error: slice bounds out of range [:{}] with length {}", hi, len);
}

}  // namespace

// Declared ahead because the rand functions below call it, while its body stands at the end.
std::string CryptoRandom(const SprigOptions& o, int64_t count, std::string_view alphabet);

void AddStringFunctions(FuncMap& m, const SprigOptions& o) {
  Add(m, {"trim"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(TrimSpace(a[0].AsString())); });
  Add(m, {"upper"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(MapRunes(a[0].AsString(), ToUpper)); });
  Add(m, {"lower"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(MapRunes(a[0].AsString(), ToLower)); });
  Add(m, {"title"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(Title(a[0].AsString())); });
  Add(m, {"untitle"}, {kStr}, [](Args a) -> core::Result<Value> {
    std::u32string b = Runes(a[0].AsString());
    bool next = true;
    for (char32_t& ch : b) {
      // Only white space starts a new word here, unlike in Title, and only the first rune after it
      // is changed.
      if (IsSpace(ch)) {
        next = true;
      } else if (next) {
        ch = ToLower(ch);
        next = false;
      }
    }
    return Value(FromRunes(b));
  });
  Add(m, {"substr"}, {kInt, kInt, kStr}, [](Args a) -> core::Result<Value> {
    int64_t start = a[0].AsInt(), end = a[1].AsInt();
    std::string_view s = a[2].AsString();
    int64_t len = static_cast<int64_t>(s.size());
    // Positions are bytes. A negative start means the beginning of the text, and in that case end
    // must lie within it. With a start of zero or more, a negative or too large end means the end
    // of the text: start 2 and end -1 on "hello" give "llo".
    if (start < 0) {
      if (end < 0 || end > len) return core::Fail(RuntimeSliceError(0, end, s.size(), false));
      return Value(s.substr(0, static_cast<size_t>(end)));
    }
    if (end < 0 || end > len) {
      if (start > len) return core::Fail(RuntimeSliceError(start, len, s.size(), true));
      return Value(s.substr(static_cast<size_t>(start)));
    }
    if (start > end) return core::Fail(RuntimeSliceError(start, end, s.size(), true));
    return Value(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  });
  Add(m, {"repeat"}, {kInt, kStr}, [](Args a) -> core::Result<Value> {
    if (a[0].AsInt() < 0) return core::Fail("strings: negative Repeat count");
    // Divided rather than multiplied: a huge count times the length wraps
    // past the guard.
    const uint64_t size = a[1].AsString().size();
    // Limits the result to 2^30 bytes: a text of 2^20 bytes may be repeated 1024 times. Testing
    // the size first avoids a division by zero for empty text.
    if (size > 0 && static_cast<uint64_t>(a[0].AsInt()) > (uint64_t{1} << 30) / size) {
      return core::Fail("strings: Repeat output length overflow");
    }
    return Value(Repeat(a[1].AsString(), a[0].AsInt()));
  });
  // As in most functions here the text is the last argument, which suits template pipes. The
  // helpers take it first, so the arguments are swapped in the call.
  Add(m, {"trimall", "trimAll"}, {kStr, kStr},
      [](Args a) -> core::Result<Value> { return Value(TrimCutset(a[1].AsString(), a[0].AsString())); });
  Add(m, {"trimSuffix"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    std::string_view s = a[1].AsString(), suf = a[0].AsString();
    if (s.ends_with(suf)) s.remove_suffix(suf.size());
    return Value(s);
  });
  Add(m, {"trimPrefix"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    std::string_view s = a[1].AsString(), pre = a[0].AsString();
    if (s.starts_with(pre)) s.remove_prefix(pre.size());
    return Value(s);
  });
  // sprig reads these two byte by byte and so mangles non-ASCII text;
  // here they work on runes, which is the same for ASCII.
  Add(m, {"nospace"}, {kStr}, [](Args a) -> core::Result<Value> {
    std::string_view s = a[0].AsString();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      size_t w;
      char32_t r = DecodeRune(s, i, &w);
      if (!IsSpace(r)) out.append(s.substr(i, w));
      i += w;
    }
    return Value(out);
  });
  Add(m, {"initials"}, {kStr}, [](Args a) -> core::Result<Value> {
    std::string_view s = a[0].AsString();
    std::string out;
    bool gap = true;
    for (size_t i = 0; i < s.size();) {
      size_t w;
      char32_t r = DecodeRune(s, i, &w);
      if (IsSpace(r)) {
        gap = true;
      } else if (gap) {
        out.append(s.substr(i, w));
        gap = false;
      }
      i += w;
    }
    return Value(out);
  });
  Add(m, {"swapcase"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(SwapCase(a[0].AsString())); });
  Add(m, {"snakecase"}, {kStr},
      [](Args a) -> core::Result<Value> { return Value(CamelToLower(a[0].AsString(), '_')); });
  Add(m, {"kebabcase"}, {kStr},
      [](Args a) -> core::Result<Value> { return Value(CamelToLower(a[0].AsString(), '-')); });
  Add(m, {"camelcase"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(CamelCase(a[0].AsString())); });
  Add(m, {"shuffle"}, {kStr}, [o](Args a) -> core::Result<Value> {
    std::u32string r = Runes(a[0].AsString());
    // A Fisher-Yates shuffle from the end: i runs from size - 1 down to 1 and swaps with a
    // position from 0 to i. Empty and one-rune texts skip the loop. Working on runes keeps
    // multi-byte characters whole.
    for (size_t i = r.size(); i-- > 1;) {
      size_t j = static_cast<size_t>(o.random() % (i + 1));
      std::swap(r[i], r[j]);
    }
    return Value(FromRunes(r));
  });
  // The empty newline argument makes WrapCustom use a line feed, and false leaves long words
  // uncut.
  Add(m, {"wrap"}, {kInt, kStr},
      [](Args a) -> core::Result<Value> { return Value(WrapCustom(a[1].AsString(), a[0].AsInt(), "", false)); });
  Add(m, {"wrapWith"}, {kInt, kStr, kStr}, [](Args a) -> core::Result<Value> {
    return Value(WrapCustom(a[2].AsString(), a[0].AsInt(), a[1].AsString(), true));
  });
  Add(m, {"contains"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    return Value(a[1].AsString().find(a[0].AsString()) != std::string_view::npos);
  });
  Add(m, {"hasPrefix"}, {kStr, kStr},
      [](Args a) -> core::Result<Value> { return Value(a[1].AsString().starts_with(a[0].AsString())); });
  Add(m, {"hasSuffix"}, {kStr, kStr},
      [](Args a) -> core::Result<Value> { return Value(a[1].AsString().ends_with(a[0].AsString())); });
  Add(
      m, {"quote"}, {kAny},
      [](Args a) -> core::Result<Value> {
        std::string out;
        for (const Value& v : a) {
          // Null arguments vanish together with their separating space.
          if (v.IsNull()) continue;
          if (!out.empty()) out += ' ';
          out += Quote(StrVal(v));
        }
        return Value(out);
      },
      true);
  Add(
      m, {"squote"}, {kAny},
      [](Args a) -> core::Result<Value> {
        std::string out;
        for (const Value& v : a) {
          if (v.IsNull()) continue;
          if (!out.empty()) out += ' ';
          out += "'" + value::GoText(v) + "'";
        }
        return Value(out);
      },
      true);
  Add(
      m, {"cat"}, {kAny},
      [](Args a) -> core::Result<Value> {
        std::string out;
        for (const Value& v : a) {
          if (v.IsNull()) continue;
          // The space depends on the output so far and not on the position, so empty texts at the
          // front don't leave a space behind.
          if (!out.empty()) out += ' ';
          out += value::GoText(v);
        }
        return Value(out);
      },
      true);
  Add(m, {"indent"}, {kInt, kStr}, [](Args a) -> core::Result<Value> {
    // A negative width counts as zero, since the cast to size_t would otherwise ask for an
    // enormous string.
    std::string pad(static_cast<size_t>(std::max<int64_t>(0, a[0].AsInt())), ' ');
    // The padding goes before the first line and after every newline, so blank lines and a
    // trailing newline get it too.
    return Value(pad + ReplaceAll(a[1].AsString(), "\n", "\n" + pad));
  });
  Add(m, {"nindent"}, {kInt, kStr}, [](Args a) -> core::Result<Value> {
    std::string pad(static_cast<size_t>(std::max<int64_t>(0, a[0].AsInt())), ' ');
    return Value("\n" + pad + ReplaceAll(a[1].AsString(), "\n", "\n" + pad));
  });
  Add(m, {"replace"}, {kStr, kStr, kStr}, [](Args a) -> core::Result<Value> {
    return Value(ReplaceAll(a[2].AsString(), a[0].AsString(), a[1].AsString()));
  });
  // Only a count of exactly 1 picks the first form; zero and negative counts pick the second.
  Add(m, {"plural"}, {kStr, kStr, kInt}, [](Args a) -> core::Result<Value> { return a[2].AsInt() == 1 ? a[0] : a[1]; });
  Add(m, {"toString"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(StrVal(a[0])); });
  Add(m, {"toStrings"}, {kAny}, [](Args a) -> core::Result<Value> { return Strings(StrSlice(a[0])); });
  Add(m, {"trunc"}, {kInt, kStr}, [](Args a) -> core::Result<Value> {
    int64_t c = a[0].AsInt();
    std::string_view s = a[1].AsString();
    int64_t len = static_cast<int64_t>(s.size());
    // Counts bytes, and a negative count keeps the end of the text: -3 on "hello" starts at 5 - 3
    // = 2 and gives "llo". If the text is no longer than the count asks for, it is returned
    // unchanged.
    if (c < 0 && len + c > 0) return Value(s.substr(static_cast<size_t>(len + c)));
    if (c >= 0 && len > c) return Value(s.substr(0, static_cast<size_t>(c)));
    return a[1];
  });
  Add(m, {"abbrev"}, {kInt, kStr}, [](Args a) -> core::Result<Value> {
    // Widths below the minimum return the text unchanged, so the minimum-width error in
    // AbbreviateFull is not reached from here.
    if (a[0].AsInt() < 4) return a[1];
    auto r = AbbreviateFull(a[1].AsString(), 0, a[0].AsInt());
    return Value(r ? *r : std::string());
  });
  Add(m, {"abbrevboth"}, {kInt, kInt, kStr}, [](Args a) -> core::Result<Value> {
    int64_t left = a[0].AsInt(), right = a[1].AsInt();
    // Repeats both of AbbreviateFull's width limits, 4 in general and 7 with an offset, and
    // returns the text unchanged instead of failing.
    if (right < 4 || (left > 0 && right < 7)) return a[2];
    auto r = AbbreviateFull(a[2].AsString(), left, right);
    return Value(r ? *r : std::string());
  });
  Add(m, {"join"}, {kStr, kAny}, [](Args a) -> core::Result<Value> {
    std::string out;
    // A flag is used because testing the output for emptiness would lose the separator after an
    // empty first item: "" and "a" joined with "," must give ",a".
    bool first = true;
    for (const auto& s : StrSlice(a[1])) {
      if (!first) out += a[0].AsString();
      first = false;
      out += s;
    }
    return Value(out);
  });
  Add(m, {"split"}, {kStr, kStr},
      [](Args a) -> core::Result<Value> { return IndexedMap(Split(a[1].AsString(), a[0].AsString(), -1)); });
  Add(m, {"splitList"}, {kStr, kStr},
      [](Args a) -> core::Result<Value> { return Strings(Split(a[1].AsString(), a[0].AsString(), -1)); });
  Add(m, {"splitn"}, {kStr, kInt, kStr},
      [](Args a) -> core::Result<Value> { return IndexedMap(Split(a[2].AsString(), a[0].AsString(), a[1].AsInt())); });
  Add(m, {"sortAlpha"}, {kAny}, [](Args a) -> core::Result<Value> {
    // A value that is not a list becomes a list with its text as the one item.
    if (!a[0].IsList()) return Strings({StrVal(a[0])});
    std::vector<std::string> s = StrSlice(a[0]);
    // Compares bytes and not by language rules, so "B" sorts before "a".
    std::sort(s.begin(), s.end());
    return Strings(s);
  });
  // The alphabet is held as a view in a handler that outlives this function. Pass string literals,
  // which exist for the whole run, and not temporary strings.
  auto rand_fn = [o](std::string_view alphabet) {
    return [o, alphabet](Args a) -> core::Result<Value> { return Value(CryptoRandom(o, a[0].AsInt(), alphabet)); };
  };
  Add(m, {"randAlphaNum"}, {kInt}, rand_fn("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
  Add(m, {"randAlpha"}, {kInt}, rand_fn("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  Add(m, {"randNumeric"}, {kInt}, rand_fn("0123456789"));
  Add(m, {"randAscii"}, {kInt},
      rand_fn(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
              "abcdefghijklmnopqrstuvwxyz{|}~"));
}

// Uses one draw from the options' random source per character. The alphabet must not be empty,
// because the remainder is taken by its size. A count of zero or less gives an empty string, and
// one above 2^20 gives 1,048,576 characters without an error.
std::string CryptoRandom(const SprigOptions& o, int64_t count, std::string_view alphabet) {
  std::string out;
  if (count <= 0) return out;
  // A cap keeps a template from asking for gigabytes.
  count = std::min<int64_t>(count, 1 << 20);
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out += alphabet[o.random() % alphabet.size()];
  return out;
}

}  // namespace platform::tmpl::sprig
