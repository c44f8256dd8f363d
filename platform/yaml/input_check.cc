#include "platform/yaml/input_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/core/quote.h"
#include "platform/yaml/libyaml.h"

namespace platform::yaml::internal {
namespace {

// YAML's printable set; anything else may not appear even in a comment.
bool Printable(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
         (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The bytes the encoding scan has to look at: everything but printable
// ASCII that is not a bracket. Nearly all of a manifest is skipped over.
constexpr std::array<bool, 256> kNotable = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = c < 0x20 || c >= 0x7F;
  for (unsigned char c : std::string_view("[]{}")) t[c] = true;
  return t;
}();

core::Error Fault(size_t line, std::string_view problem) {
  return core::New("yaml: line " + std::to_string(line) + ": " + std::string(problem));
}

// Why the bytes at s (a rune core::DecodeRune refused) are not UTF-8, in
// libyaml's words.
std::string_view Utf8Problem(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t width = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (width == 0) return "invalid leading UTF-8 octet";
  if (s.size() < width) return "incomplete UTF-8 octet sequence";
  for (size_t i = 1; i < width; i++)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return "invalid trailing UTF-8 octet";
  return "invalid Unicode character";
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Past the line break at at: a CR and line feed count as one.
size_t PastBreak(std::string_view text, size_t at) {
  return at + (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
}

// Blanks with a tab between a ":" and a "|" or ">" (or a ':' or '?'
// starting a plain scalar, "? a:\t:b", on which libfyaml frees the same
// record twice too): [begin, end), end at the indicator. Whether the
// indicator starts a scalar (and not text inside a quoted scalar or a
// comment) only libyaml's events tell.
struct TabRun {
  size_t begin = 0, end = 0;
};

// Turns libyaml's positions, counted in characters, into byte offsets,
// walking from the last one asked for: the checks of one event ask for its
// start and end, and the next event starts near there.
class CharCursor {
 public:
  explicit CharCursor(std::string_view text) : text_(text) {}
  size_t ByteOf(size_t chars) {
    while (chars_ > chars && byte_ > 0) {
      byte_--;
      while (byte_ > 0 && (static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80) byte_--;
      chars_--;
    }
    while (chars_ < chars && byte_ < text_.size()) {
      byte_++;
      while (byte_ < text_.size() && (static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80) byte_++;
      chars_++;
    }
    return byte_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0, chars_ = 0;
};

// An anchor or alias name that runs straight into a ':' or '?' ("&a: x",
// "{&a:x}", "*a: y", "&a:b c"): libyaml and Go end the name there and read
// the ':' as a value indicator or the start of the value, libfyaml takes
// it and what follows into the name, so the two would read different data.
// Such text is refused with a way out. at is the byte of the "&" or "*" or
// of a property before it, end a bound.
core::Error NameRunOn(std::string_view text, size_t at, size_t end, char sigil, std::string_view name, size_t line) {
  std::string_view span = text.substr(0, std::min(end, text.size()));
  for (size_t p = span.find(sigil, at); p != std::string_view::npos; p = span.find(sigil, p + 1)) {
    // A tag may hold the sigil too; an anchor starts after a blank.
    if (p > at && !(Blank(text[p - 1]) || text[p - 1] == '\n' || text[p - 1] == '\r')) continue;
    if (text.compare(p + 1, name.size(), name) != 0) continue;
    size_t after = p + 1 + name.size();
    if (after >= text.size() || (text[after] != ':' && text[after] != '?')) return {};
    // The name as libfyaml reads it: up to a blank or a flow indicator.
    size_t stop = text.find_first_of(" \t\r\n,[]{}", after);
    if (stop == std::string_view::npos) stop = text.size();
    return Fault(line, std::string(sigil == '&' ? "anchor" : "alias") + " \"" + std::string(text.substr(p, stop - p)) +
                           "\" is read differently by YAML readers: end its name before the '" + text[after] + "'");
  }
  return {};
}

}  // namespace

std::string_view DropByteOrderMark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

namespace {

// Whether a line (what follows a line break) is one libfyaml mishandles on
// text libyaml has not yet accepted, or one whose mending the check has to
// find first: a directive, a block scalar's indicator first on an indented
// line ("  |"), or a tag or anchor leading one that holds such an indicator
// after a blank ("  ! |").
bool FragileLine(std::string_view rest) {
  if (rest.starts_with('%')) return true;
  size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  if (rest[first] == '|' || rest[first] == '>') return true;
  if (rest[first] != '!' && rest[first] != '&') return false;
  std::string_view line = rest.substr(first, rest.find_first_of("\n\r", first) - first);
  return line.find(" |") != std::string_view::npos || line.find(" >") != std::string_view::npos ||
         line.find("\t|") != std::string_view::npos || line.find("\t>") != std::string_view::npos;
}

// The encoding half of the check: UTF-8, YAML's printable set, flow depth;
// runs receives the blanks with a tab between a ":" and a "|" or ">".
// fragile is set for what libfyaml mishandles when libyaml refuses the
// text: a tab after an indicator (":", "?", "-") over blanks, on which it
// corrupts its memory, and a line that starts with "%", on which it leaks.
core::Error CheckEncoding(std::string_view text, std::vector<TabRun>* runs_out, bool* fragile) {
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE"))
    return core::New("yaml: UTF-16 text is not supported, only UTF-8");
  size_t line = 1;
  // A rough count of flow nesting (brackets in quoted text count too, but
  // no one quotes ten thousand of them).
  long depth = 0, deepest = 0;
  bool crlf = false;  // a CR and line feed seen
  std::vector<TabRun>& runs = *runs_out;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kNotable[c]) {
      i++;
      continue;
    }
    if (c < 0x80) {
      if (c == '[' || c == '{') {
        deepest = std::max(deepest, ++depth);
      } else if (c == ']' || c == '}') {
        --depth;
      } else if (c == '\n') {
        line++;
        // Maybe a quoted scalar's closing quote after line breaks with CRs
        // in them, which libfyaml reads from a mended copy.
        if (crlf && !*fragile) {
          size_t k = i + 1;
          while (k < n && Blank(text[k])) k++;
          if (k < n && (text[k] == '\'' || text[k] == '"')) *fragile = true;
        }
        if (i + 1 < n && (text[i + 1] == '%' || text[i + 1] == ' ') && FragileLine(text.substr(i + 1))) *fragile = true;
      } else if (c == '\r') {
        if (i + 1 < n && text[i + 1] == '\n') crlf = true;
        if (i + 1 < n && (text[i + 1] == '%' || text[i + 1] == ' ') && FragileLine(text.substr(i + 1))) *fragile = true;
      } else if (c == '\t') {
        size_t b = i, e = i;
        while (b > 0 && Blank(text[b - 1])) b--;
        while (e < n && Blank(text[e])) e++;
        if (b > 0 && (text[b - 1] == ':' || text[b - 1] == '?' || text[b - 1] == '-')) *fragile = true;
        // Maybe an escaped backslash before trailing blanks: its tabs are
        // found on libyaml's events, so the check cannot wait.
        if (b > 0 && text[b - 1] == '\\') *fragile = true;
        // Maybe leading a line of a quoted scalar, which libfyaml reads
        // with spaces there.
        if (b == 0 || text[b - 1] == '\n' || text[b - 1] == '\r') *fragile = true;
        if (b > 0 && text[b - 1] == ':' && e < n &&
            (text[e] == '|' || text[e] == '>' || text[e] == ':' || text[e] == '?'))
          runs.push_back({b, e});
        i = e;
        continue;
      } else if (!Printable(c)) {
        return Fault(line, "control characters are not allowed");
      }
      i++;
      continue;
    }
    core::DecodedRune r = core::DecodeRune(text.substr(i));
    if (r.rune == core::kRuneError && r.width == 1) return Fault(line, Utf8Problem(text.substr(i)));
    if (!Printable(r.rune)) return Fault(line, "control characters are not allowed");
    i += static_cast<size_t>(r.width);
  }
  // Past the reader's depth limit, as Go's reader words it; libyaml would
  // take time growing with the text times the nesting to find out.
  if (deepest > 10000) return core::New("yaml: exceeded max depth of 10000");
  return {};
}

// libyaml ends a tag at a comma, where Go and libfyaml take the comma into
// the tag ("- !a,b x", "[!a,b x]"): the check reads a copy with such commas
// made dots, or nothing when there are none. Only tags count: the text of
// comments, quoted scalars and block scalars is skipped, so a bracket there
// (or a "!a,b" in it) changes nothing. *refused receives the first tag
// inside a flow collection that ends in a comma ("[!a, b]"): one item for
// Go, two for libfyaml. (A bracket right after a tag, which Go would take
// into it, libyaml refuses itself.)
class TagScan {
 public:
  explicit TagScan(std::string_view text) : text_(text) {}

  std::string Mended(core::Error* refused) {
    const size_t n = text_.size();
    for (size_t i = 0; i < n;) {
      char c = text_[i];
      if (c == '\n' || (c == '\r' && (i + 1 >= n || text_[i + 1] != '\n'))) {
        line_++;
        i++;
      } else if (c == '#' && (i == 0 || Space(text_[i - 1]))) {
        i = EndOfLine(i);
      } else if ((c == '\'' || c == '"') && NodeStart(i)) {
        i = AfterQuoted(i);
      } else if ((c == '|' || c == '>') && depth_ <= 0 && NodeStart(i)) {
        i = AfterBlock(i);
      } else if ((c == '[' || c == '{') && (depth_ > 0 || NodeStart(i))) {
        depth_++;
        i++;
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        depth_--;
        i++;
      } else if (c == '!' && NodeStart(i)) {
        i = AfterTag(i, refused);
      } else {
        i++;
      }
    }
    return mended_;
  }

 private:
  static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  size_t EndOfLine(size_t i) const { return std::min(text_.find_first_of("\n\r", i), text_.size()); }

  // Whether the character at i starts a node: first on its line, after a
  // flow indicator inside a flow collection, after a ':' and a blank, after a "-" or "?" and a blank
  // that lead their line, or after a tag or anchor that starts one. Inside
  // a plain scalar ("a ? !b 'c") none of these starts anything.
  bool NodeStart(size_t i, int props = 0) const {
    size_t p = i;
    while (p > 0 && (text_[p - 1] == ' ' || text_[p - 1] == '\t')) p--;
    if (p == 0 || text_[p - 1] == '\n' || text_[p - 1] == '\r') return true;
    char before = text_[p - 1];
    // Flow indicators only inside a flow collection: in a block's plain
    // scalar ("a[[!,") they are text.
    if (before == '[' || before == '{' || before == ',') return depth_ > 0;
    // An explicit key inside a flow collection, where a blank after the '?'
    // is not needed ("{a: 1, ? "k": v}", "[?"k"]").
    if (before == '?' && depth_ > 0 &&
        (p == 1 || Space(text_[p - 2]) || std::string_view("[{,").find(text_[p - 2]) != std::string_view::npos))
      return true;
    if (p == i) return false;
    if (before == ':') return true;
    if (before == '-' || before == '?') {
      size_t q = p - 1;
      while (q > 0 && text_[q - 1] != '\n' && text_[q - 1] != '\r') {
        char c = text_[q - 1];
        if (c != ' ' && c != '\t' && c != '-' && c != '?') return false;
        q--;
      }
      return true;
    }
    size_t w = p;
    while (w > 0 && !Space(text_[w - 1])) w--;
    return props < 2 && (text_[w] == '!' || text_[w] == '&') && NodeStart(w, props + 1);
  }

  size_t AfterQuoted(size_t i) {
    const char q = text_[i];
    for (i++; i < text_.size(); i++) {
      char c = text_[i];
      if (c == '\n' || (c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) {
        line_++;
      } else if (q == '"' && c == '\\') {
        i++;
        // Go knows the escape "\'", libyaml does not: it reads "\"".
        if (i < text_.size() && text_[i] == '\'') {
          if (mended_.empty()) mended_ = std::string(text_);
          mended_[i] = '"';
        }
      } else if (c == q) {
        if (q == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
          i++;
          continue;
        }
        return i + 1;
      }
    }
    return i;
  }

  // Past a block scalar's header and text: the lines after it that are
  // empty or at least as indented as its first line of text, which must be
  // more indented than the line of the header (or than the margin for a
  // header led by properties, whose holder stands left of them).
  size_t AfterBlock(size_t i) {
    size_t begin = text_.find_last_of("\n\r", i);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t p = i;
    while (p > begin && (text_[p - 1] == ' ' || text_[p - 1] == '\t')) p--;
    long above = long(text_.find_first_not_of(' ', begin) - begin);
    bool indicated = p > begin && std::string_view("-?:").find(text_[p - 1]) != std::string_view::npos;
    if (!indicated) above = -1;
    size_t at = EndOfLine(i);
    long indent = -1;
    while (at < text_.size()) {
      size_t next = PastBreak(text_, at);
      size_t eol = EndOfLine(next);
      std::string_view l = text_.substr(next, eol - next);
      size_t sp = l.find_first_not_of(' ');
      if (sp != std::string_view::npos && l.find_first_not_of(" \t") != std::string_view::npos) {
        if (indent < 0) indent = long(sp);
        if (long(sp) <= above || long(sp) < indent) break;
        if (sp == 0 && (l.starts_with("---") || l.starts_with("..."))) break;
      }
      line_++;
      at = eol;
    }
    return at;
  }

  size_t AfterTag(size_t i, core::Error* refused) {
    size_t start = i;
    if (i + 1 < text_.size() && text_[i + 1] == '<') {
      // Verbatim: it ends at its '>', and commas in it are libyaml's too.
      size_t close = text_.find('>', i);
      return close == std::string_view::npos ? text_.size() : close + 1;
    }
    for (; i < text_.size() && !Space(text_[i]); i++) {
      char c = text_[i];
      if (!*refused && depth_ > 0 && c == ',' && (i + 1 == text_.size() || Space(text_[i + 1]))) {
        std::string tag(text_.substr(start, std::min(text_.find_first_of(" \t\r\n", start), text_.size()) - start));
        *refused = core::New("yaml: line " + std::to_string(line_) + ": tag \"" + tag +
                             "\" in a flow collection is read differently by YAML readers: end it before the ','");
      }
      if (c != ',') continue;
      if (mended_.empty()) mended_ = std::string(text_);
      mended_[i] = '.';
    }
    return i;
  }

  std::string_view text_;
  std::string mended_;
  long depth_ = 0;
  size_t line_ = 1;
};

std::string TagCommasMended(std::string_view text, core::Error* refused) {
  // Nearly every text has no tag with a comma: nothing to mend then.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  bool any = false;
  for (size_t at = text.find('!'); at != std::string_view::npos && !any;) {
    size_t k = at + 1;
    for (; k < text.size() && !blank(text[k]) && !any; k++) any = text[k] == ',';
    at = text.find('!', k);  // past the word: a run of them is looked at once
  }
  if (!any && text.find("\\'") == std::string_view::npos) return {};
  return TagScan(text).Mended(refused);
}

// The offset of the "|" or ">" of a block scalar whose properties start at
// at, when libfyaml is not to read it: the properties lead their line below
// the node that holds the scalar and the indicator follows them there
// ("a:\n  ! |"), or the indicator stands first on a line after them
// ("a: !t\n   |"); npos for any other.
size_t StandInIndicator(std::string_view text, size_t at) {
  size_t begin = at == 0 ? std::string_view::npos : text.find_last_of("\n\r", at - 1);
  bool leads = begin != std::string_view::npos;
  for (size_t k = begin + 1; leads && k < at; k++) leads = Blank(text[k]);
  size_t i = at;
  while (i < text.size() && (text[i] == '!' || text[i] == '&')) {
    while (i < text.size() && !Blank(text[i]) && text[i] != '\n' && text[i] != '\r') i++;
    while (i < text.size() && Blank(text[i])) i++;
  }
  if (i == at || i >= text.size()) return std::string_view::npos;
  if (text[i] == '|' || text[i] == '>') return leads ? i : std::string_view::npos;
  // A comment, then line breaks, empty lines and comments before it.
  bool below = false;
  for (;;) {
    if (i < text.size() && text[i] == '#') i = std::min(text.find_first_of("\n\r", i), text.size());
    if (i >= text.size() || (text[i] != '\n' && text[i] != '\r')) break;
    below = true;
    i++;
    while (i < text.size() && Blank(text[i])) i++;
  }
  if (!below || i >= text.size() || (text[i] != '|' && text[i] != '>')) return std::string_view::npos;
  return i;
}

// The offset of the comment right after a block scalar's header, its
// properties starting at at (">#c", "! |-#c"): libyaml and Go take it for a
// comment, libfyaml refuses it. npos when the header has a blank before any
// comment, or none.
size_t CommentRightAfterHeader(std::string_view text, size_t at) {
  size_t i = at;
  // Properties, blanks, comments and line breaks before the indicator (a tag
  // but a verbatim one, or an anchor name, holds no '|', '>' or '#').
  while (i < text.size() && text[i] != '|' && text[i] != '>') {
    if (text[i] == '#') {
      i = std::min(text.find_first_of("\n\r", i), text.size());
    } else if (text[i] == '!' && i + 1 < text.size() && text[i + 1] == '<') {
      i = std::min(text.find('>', i), text.size());  // a verbatim tag's '>'
      if (i < text.size()) i++;
    } else {
      i++;
    }
  }
  if (i >= text.size()) return std::string_view::npos;
  for (i++; i < text.size() && (text[i] == '+' || text[i] == '-' || (text[i] >= '1' && text[i] <= '9'));) i++;
  return i < text.size() && text[i] == '#' ? i : std::string_view::npos;
}

// The tabs in the blanks that end a line of a double-quoted scalar, [begin,
// end) with its quotes, right after an escaped backslash ("a\\", a tab,
// a line break): libfyaml takes the backslash and the tab for an escaped
// tab, keeps the tab, loses as many characters at the scalar's end, and with
// enough such lines leaks a buffer. Blanks before a line break in a quoted
// scalar are no text, so a copy with spaces there means the same.
void TabsAfterEscapedBackslash(std::string_view text, size_t begin, size_t end, std::vector<size_t>* tabs) {
  end = std::min(end, text.size());
  for (size_t i = begin; i + 1 < end; i++) {
    if (text[i] != '\\') continue;
    bool backslash = text[i + 1] == '\\';
    i++;  // past the escaped character
    if (!backslash || i + 1 >= end || !Blank(text[i + 1])) continue;
    size_t k = i + 1;
    while (k < end && Blank(text[k])) k++;
    if (k == end || (text[k] != '\n' && text[k] != '\r')) continue;
    for (size_t t = i + 1; t < k; t++)
      if (text[t] == '\t') tabs->push_back(t);
    i = k - 1;
  }
}

// The tabs among the blanks that start a line of a quoted scalar after its
// first, [begin, end) from its opening quote: libyaml and Go drop those
// blanks, libfyaml refuses a tab there ("d: \"foo\n\tbar\"") as
// indentation, so it reads a copy with spaces for them, which means the same.
void TabsLeadingQuotedLines(std::string_view text, size_t begin, size_t end, std::vector<size_t>* tabs) {
  end = std::min(end, text.size());
  for (size_t i = begin; i < end; i++) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    for (size_t k = i + 1; k < end && Blank(text[k]); k++)
      if (text[k] == '\t') tabs->push_back(k);
  }
}

// The 1-based line of offset at: a line feed, a CR and line feed or a lone CR
// ends a line.
size_t LineAt(std::string_view text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at && i < text.size(); i++)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) line++;
  return line;
}

// The "%YAML" directives of a document, its text from at to end (0-based
// line first_line): Go reads only YAML 1.1, and version numbers of at most
// two digits, where libyaml reads 1.2 too, and up to nine digits. blanks,
// when given, receives the bytes of each: libfyaml reads a document that
// names YAML 1.1 as YAML 1.1, and then hands back bytes from beyond a
// quoted scalar with a blank before an LS or PS, so it reads it without.
core::Error CheckVersionDirectives(std::string_view text, size_t at, size_t end, size_t first_line,
                                   std::vector<size_t>* blanks = nullptr) {
  end = std::min(end, text.size());
  for (size_t line = first_line; at < end; line++) {
    size_t eol = std::min(text.find_first_of("\n\r", at), end);
    std::string_view l = text.substr(at, eol - at);
    at = eol < end ? PastBreak(text.substr(0, end), eol) : eol + 1;
    if (!l.starts_with("%YAML") || l.size() < 6 || (l[5] != ' ' && l[5] != '\t')) continue;
    size_t k = l.find_first_not_of(" \t", 5);
    int number[2] = {0, 0};
    for (int part = 0; part < 2 && k < l.size(); part++) {
      size_t digits = 0;
      for (; k < l.size() && l[k] >= '0' && l[k] <= '9'; k++, digits++) {
        if (digits == 2) return GoError(line, line, true, "found extremely long version number");
        number[part] = number[part] * 10 + (l[k] - '0');
      }
      if (part == 0) k++;  // the '.', as libyaml has checked
    }
    if (number[0] != 1 || number[1] != 1) return GoError(0, line, false, "found incompatible YAML document");
    if (blanks)
      for (size_t b = 0; b < l.size(); b++) blanks->push_back(size_t(l.data() - text.data()) + b);
  }
  return {};
}

// The escapes of a double-quoted scalar, its text from at to end (0-based
// line first_line): Go knows all of libyaml's but "\/".
core::Error CheckEscapes(std::string_view text, size_t at, size_t end, size_t first_line) {
  std::string_view raw = text.substr(std::min(at, text.size()), end - std::min(at, end));
  for (size_t k = raw.find('\\'); k != std::string_view::npos; k = raw.find('\\', k + 2)) {
    if (k + 1 < raw.size() && raw[k + 1] == '/')
      return GoError(first_line, LineAt(text, at + k) - 1, true, "found unknown escape character");
  }
  return {};
}

// The '#'s right after a closing quote, a flow indicator or a comma, with
// no blank between ("a: \"x\"#c", "[1, 2]#c", "[a,#c"): libyaml and Go
// take such a '#' outside any node for a comment, libfyaml refuses it.
// Whether one is outside every node only libyaml's events tell; lines of
// directives are left alone. At most the first `most` of them.
std::vector<size_t> CommentsRightAfterIndicators(std::string_view text, size_t most = std::string_view::npos) {
  std::vector<size_t> out;
  for (size_t p = text.find('#', 1); p != std::string_view::npos && out.size() < most; p = text.find('#', p + 1)) {
    if (!CommentMayFollow(text[p - 1])) continue;
    size_t begin = text.find_last_of("\n\r", p);
    if (text[begin == std::string_view::npos ? 0 : begin + 1] == '%') continue;
    out.push_back(p);
  }
  return out;
}

// libyaml skips a byte-order mark at the start of a line as no content;
// Go's reader never does (its test for one looks at the wrong bytes), so
// there it is text: a key starts with it ("a: 1", then a mark and "b: 2",
// reads a key "\uFEFFb"), and before "---" it is no document start. The
// check reads a copy with a character of the same length and width in
// their place (the text's own first mark is gone before this).
void MarksAtLineStartsMended(std::string_view text, std::string* mended) {
  for (size_t at = text.find("\xEF\xBB\xBF"); at != std::string_view::npos; at = text.find("\xEF\xBB\xBF", at + 3)) {
    if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    if (mended->empty()) *mended = std::string(text);
    mended->replace(at, 3, "\xEE\x80\x80");  // U+E000, a private use character
  }
}

// The lines under a block scalar's header, at its indicator: body is where
// its text starts, first the first character other than a space on the
// first line that holds one (npos when none does), column that
// character's, and longest the most spaces a line of only spaces before it
// holds. Nothing when at is no header, or its line ends the text.
struct UnderHeader {
  size_t body = 0, first = std::string_view::npos, column = 0, longest = 0;
};
std::optional<UnderHeader> LinesUnderHeader(std::string_view text, size_t at) {
  if (at >= text.size() || (text[at] != '|' && text[at] != '>')) return std::nullopt;
  size_t eol = text.find_first_of("\n\r", at);
  if (eol == std::string_view::npos) return std::nullopt;
  UnderHeader under;
  under.body = PastBreak(text, eol);
  for (size_t line = under.body; line < text.size();) {
    size_t k = line;
    while (k < text.size() && text[k] == ' ') k++;
    if (k < text.size() && text[k] != '\n' && text[k] != '\r') {
      under.first = k;
      under.column = k - line;
      break;
    }
    under.longest = std::max(under.longest, k - line);
    line = k < text.size() ? PastBreak(text, k) : k;
  }
  return under;
}

// For the header of a block scalar at the top of a document ("--- |"):
// where its text starts, when the first line that is not empty there is a
// comment at the left margin. libyaml and Go end the scalar before it (its
// text is indented by one column at least), libfyaml takes it for text.
// npos for any other.
size_t CommentAtMarginUnderTopBlock(std::string_view text, size_t at) {
  auto under = LinesUnderHeader(text, at);
  if (!under || under->first == std::string_view::npos || under->column != 0 || text[under->first] != '#')
    return std::string_view::npos;
  return under->body;
}

// For the header of a block scalar: where its text starts, when lines of
// only spaces come first and then a comment left of the longest of them
// ("a: |", "   ", " # c"). The scalar is empty for libyaml and Go,
// libfyaml refuses the comment. npos for any other.
size_t CommentLeftOfSpacesUnderHeader(std::string_view text, size_t at) {
  auto under = LinesUnderHeader(text, at);
  if (!under || under->first == std::string_view::npos || text[under->first] != '#' || under->column >= under->longest)
    return std::string_view::npos;
  return under->body;
}

// Whether the collection starting at at (at its properties, if any) is a
// flow mapping of its own, and not a pair in a flow sequence ("[a: b]").
bool OpensFlowMapping(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == '!' || text[at] == '&')) {
    if (text.compare(at, 2, "!<") == 0) at = std::min(text.find('>', at), text.size());
    while (at < text.size() && !Blank(text[at]) && text[at] != '\n' && text[at] != '\r') at++;
    while (at < text.size() && (Blank(text[at]) || text[at] == '\n' || text[at] == '\r')) at++;
  }
  return at < text.size() && text[at] == '{';
}

// A quoted scalar, from at to end, whose text ends in several line breaks
// (more than four, some of them a CR and line feed) before its closing
// quote: libfyaml refuses it, saying nothing, and loses memory. Each CR of
// those breaks goes to blanks (but one that an escape makes part of an
// escaped line break): a blank before a line break in a quoted scalar is
// no text.
void BlanksForCrsEndingQuoted(std::string_view text, size_t at, size_t end, bool double_quoted,
                              std::vector<size_t>* blanks) {
  if (end <= at + 1 || end > text.size()) return;
  size_t run = end - 1;  // at the closing quote
  while (run > at + 1 && std::string_view(" \t\r\n").find(text[run - 1]) != std::string_view::npos) run--;
  std::string_view tail = text.substr(run, end - 1 - run);
  if (tail.find("\r\n") == std::string_view::npos) return;
  size_t escapes = 0;
  while (double_quoted && run - escapes > at + 1 && text[run - escapes - 1] == '\\') escapes++;
  for (size_t k = run; k + 1 < end - 1; k++) {
    if (text[k] != '\r' || text[k + 1] != '\n') continue;
    if (k == run && escapes % 2 == 1) continue;
    blanks->push_back(k);
  }
}

// Where the text of a node starts that has properties from at on (end a
// bound): past its anchor and tag, and the blanks, line breaks and comments
// after them. An LS or PS, which Go takes for a line break and libfyaml for
// text, stops it.
size_t PastProperties(std::string_view text, size_t at, size_t end) {
  end = std::min(end, text.size());
  auto separator = [&](size_t k) {
    return k + 2 < text.size() && text[k] == '\xE2' && text[k + 1] == '\x80' &&
           (text[k + 2] == '\xA8' || text[k + 2] == '\xA9');
  };
  size_t k = at;
  while (k < end && !separator(k)) {
    char c = text[k];
    if (c == '&' || c == '!' || c == '#') {
      // A name or a comment, to a blank or a line break.
      while (k < end && !separator(k) && (c == '#' || (text[k] != ' ' && text[k] != '\t')) && text[k] != '\n' &&
             text[k] != '\r')
        k++;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      k++;
    } else {
      break;
    }
  }
  return k;
}

// libyaml's half: the whole text must parse; tabs receives the tabs of runs
// that stand before a block scalar's indicator.
core::Error CheckEvents(std::string_view text, const std::vector<TabRun>& runs, std::vector<size_t>* tabs,
                        std::vector<size_t>* headers = nullptr, std::vector<BlockStandIn>* stand_ins = nullptr) {
  // libfyaml crashes inside its own error reports on some texts it refuses
  // (a tag handle or a colon out of place in flow context, among others),
  // and misreads others; libyaml refuses what Go refuses, so libfyaml only
  // reads what libyaml accepts.
  core::Error refused;
  std::string mended = TagCommasMended(text, &refused);
  MarksAtLineStartsMended(text, &mended);
  Parser p(mended.empty() ? text : std::string_view(mended));
  Event ev;
  CharCursor cursor(text);
  // libyaml and Go end lines at LS and PS as at NEL, libfyaml reads them as
  // text: outside scalars (in a comment, between nodes) the two read
  // different data, so such a text is refused. (Inside a scalar only the
  // blanks beside one differ: Go drops them.)
  std::vector<size_t> separators;
  if (text.find("\xE2\x80") != std::string_view::npos) {
    for (size_t at = text.find("\xE2\x80"); at != std::string_view::npos; at = text.find("\xE2\x80", at + 1))
      if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) separators.push_back(at);
  }
  size_t next_separator = 0;
  auto outside = [&](size_t at) {
    return Fault(LineAt(text, at), "a line or paragraph separator (U+2028, U+2029) outside a scalar is read differently by "
                       "YAML readers");
  };
  size_t next_run = 0;
  long depth = 0;  // of collections around the event
  struct Flow {
    bool mapping = false;
    size_t line = 0;  // 0-based, of its start
  };
  std::vector<Flow> flows;  // the flow collections around the event
  // The candidates before an event's start are comments, those inside
  // its text are the node's own.
  std::vector<size_t> hashes;
  if (tabs && text.find('#') != std::string_view::npos) hashes = CommentsRightAfterIndicators(text);
  size_t next_hash = 0;
  auto comments_before = [&](size_t at) {
    for (; next_hash < hashes.size() && hashes[next_hash] < at; next_hash++)
      for (size_t k = hashes[next_hash]; k < text.size() && text[k] != '\n' && text[k] != '\r'; k++) tabs->push_back(k);
  };
  for (;;) {
    ev.Reset();
    if (!p.Next(&ev.e)) {
      // libyaml refuses versions but 1.1 and 1.2 once it has read them,
      // while Go first refuses a number over two digits long.
      if (p.Problem() == "found incompatible YAML document") {
        size_t at = cursor.ByteOf(p.ProblemMark().index);
        if (auto err = CheckVersionDirectives(text, at, text.find_first_of("\n\r", at), p.ProblemMark().line)) return err;
      }
      return p.Failure();
    }
    // A tag Go and libfyaml read apart, in text libyaml accepts.
    if (next_hash < hashes.size()) {
      if (ev.e.type == YAML_STREAM_END_EVENT) {
        comments_before(text.size());
      } else if (ev.e.type == YAML_SCALAR_EVENT || ev.e.type == YAML_ALIAS_EVENT ||
                 ev.e.type == YAML_SEQUENCE_START_EVENT || ev.e.type == YAML_MAPPING_START_EVENT ||
                 ev.e.type == YAML_SEQUENCE_END_EVENT || ev.e.type == YAML_MAPPING_END_EVENT) {
        comments_before(cursor.ByteOf(ev.e.start_mark.index));
        size_t end = cursor.ByteOf(ev.e.end_mark.index);
        while (next_hash < hashes.size() && hashes[next_hash] < end) next_hash++;
      }
    }
    if (ev.e.type == YAML_STREAM_END_EVENT) {
      if (next_separator < separators.size()) return outside(separators[next_separator]);
      return refused;
    }
    if (next_separator < separators.size() && ev.e.type == YAML_SCALAR_EVENT) {
      size_t begin = cursor.ByteOf(ev.e.start_mark.index), end = cursor.ByteOf(ev.e.end_mark.index);
      if (separators[next_separator] < begin) return outside(separators[next_separator]);
      // Between a scalar's anchor or tag and its text ("&a<LS>x") is no
      // scalar either: Go ends the name there, libfyaml takes it into it.
      if ((ev.e.data.scalar.anchor || ev.e.data.scalar.tag) &&
          separators[next_separator] <= PastProperties(text, begin, end))
        return outside(separators[next_separator]);
      while (next_separator < separators.size() && separators[next_separator] < end) next_separator++;
    }
    if (ev.e.type == YAML_DOCUMENT_START_EVENT && ev.e.data.document_start.version_directive) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index), end = cursor.ByteOf(ev.e.end_mark.index);
      if (auto err = CheckVersionDirectives(text, at, end, ev.e.start_mark.line, tabs)) return err;
    }
    if (ev.e.type == YAML_SCALAR_EVENT && ev.e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index), end = cursor.ByteOf(ev.e.end_mark.index);
      if (auto err = CheckEscapes(text, at, end, ev.e.start_mark.line)) return err;
    }
    // Inside a flow collection libyaml and Go take a '?' for an explicit
    // key's even with no blank after it ("[?x]", "{?"k": v}"); libfyaml
    // reads it as the start of a plain scalar, so the two read different
    // data.
    if (!flows.empty() && (ev.e.type == YAML_SCALAR_EVENT || ev.e.type == YAML_ALIAS_EVENT ||
                           ev.e.type == YAML_SEQUENCE_START_EVENT || ev.e.type == YAML_MAPPING_START_EVENT)) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      if (at > 0 && text[at - 1] == '?')
        return Fault(ev.e.start_mark.line + 1, "an explicit key's '?' right before its key in a flow collection is "
                                               "read differently by YAML readers: put a blank after it");
    }
    if (ev.e.type == YAML_SEQUENCE_START_EVENT || ev.e.type == YAML_MAPPING_START_EVENT) depth++;
    if (ev.e.type == YAML_SEQUENCE_END_EVENT || ev.e.type == YAML_MAPPING_END_EVENT) depth--;
    if (ev.e.type == YAML_SEQUENCE_START_EVENT || ev.e.type == YAML_MAPPING_START_EVENT) {
      bool flow = !flows.empty() || (ev.e.type == YAML_SEQUENCE_START_EVENT
                                         ? ev.e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                                         : ev.e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE);
      if (flow) {
        // A pair in a flow sequence ("[a: b]") is no collection of its own
        // to Go's parser, which reports faults in it as the sequence's.
        bool mapping = ev.e.type == YAML_MAPPING_START_EVENT &&
                       (flows.empty() || flows.back().mapping ||
                        OpensFlowMapping(text, cursor.ByteOf(ev.e.start_mark.index)));
        flows.push_back({mapping, ev.e.start_mark.line});
      }
    }
    if ((ev.e.type == YAML_SEQUENCE_END_EVENT || ev.e.type == YAML_MAPPING_END_EVENT) && !flows.empty())
      flows.pop_back();
    if (stand_ins && !flows.empty() && ev.e.type == YAML_SCALAR_EVENT &&
        ev.e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && ev.e.data.scalar.length == 1 &&
        ev.e.data.scalar.value[0] == '-') {
      size_t at = cursor.ByteOf(ev.e.end_mark.index);
      if (at > 0 && text[at - 1] == '-' && at < text.size() &&
          std::string_view(",[]{}").find(text[at]) != std::string_view::npos) {
        BlockStandIn in;
        in.indicator = at - 1;
        in.body = in.end = at;
        in.plain = true;
        in.value = "-";
        stand_ins->push_back(std::move(in));
      }
    }
    // libyaml reads a '?' inside a plain scalar in a flow collection as
    // text ("[a?b]", "{url: http://h/?q=1}"); Go ends the scalar there and
    // refuses the '?' that follows it.
    if (ev.e.type == YAML_SCALAR_EVENT && !flows.empty() && ev.e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
        std::string_view(reinterpret_cast<const char*>(ev.e.data.scalar.value), ev.e.data.scalar.length)
                .find('?') != std::string_view::npos)
      return GoError(flows.back().line, ev.e.start_mark.line, false,
                     flows.back().mapping ? "did not find expected ',' or '}'" : "did not find expected ',' or ']'");
    const yaml_char_t* anchor = nullptr;
    switch (ev.e.type) {
      case YAML_ALIAS_EVENT: anchor = ev.e.data.alias.anchor; break;
      case YAML_SCALAR_EVENT: anchor = ev.e.data.scalar.anchor; break;
      case YAML_SEQUENCE_START_EVENT: anchor = ev.e.data.sequence_start.anchor; break;
      case YAML_MAPPING_START_EVENT: anchor = ev.e.data.mapping_start.anchor; break;
      default: break;
    }
    if (anchor) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      size_t end = cursor.ByteOf(ev.e.end_mark.index);
      char sigil = ev.e.type == YAML_ALIAS_EVENT ? '*' : '&';
      if (auto err = NameRunOn(text, at, end, sigil, reinterpret_cast<const char*>(anchor), ev.e.start_mark.line + 1))
        return err;
    }
    if (headers && ev.e.type == YAML_SCALAR_EVENT && ev.e.data.scalar.length > 0 && !ev.e.data.scalar.anchor &&
        !ev.e.data.scalar.tag &&
        (ev.e.data.scalar.style == YAML_LITERAL_SCALAR_STYLE || ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE)) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      if (TextColumnLeftOfHeader(text, at) != std::string_view::npos) headers->push_back(at);
    }
    if (stand_ins && ev.e.type == YAML_SCALAR_EVENT && !ev.e.data.scalar.tag && !ev.e.data.scalar.anchor &&
        (ev.e.data.scalar.style == YAML_LITERAL_SCALAR_STYLE || ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE)) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      size_t body = depth == 0 ? CommentAtMarginUnderTopBlock(text, at) : std::string_view::npos;
      if (body == std::string_view::npos) body = CommentLeftOfSpacesUnderHeader(text, at);
      if (body != std::string_view::npos) {
        BlockStandIn in;
        in.indicator = at;
        in.body = body;
        in.end = std::max(cursor.ByteOf(ev.e.end_mark.index), body);
        in.folded = ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE;
        in.value.assign(reinterpret_cast<const char*>(ev.e.data.scalar.value), ev.e.data.scalar.length);
        stand_ins->push_back(std::move(in));
      }
    }
    if (stand_ins && depth > 0 && ev.e.type == YAML_SCALAR_EVENT &&
        (ev.e.data.scalar.tag || ev.e.data.scalar.anchor) &&
        (ev.e.data.scalar.style == YAML_LITERAL_SCALAR_STYLE || ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE)) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      size_t indicator = StandInIndicator(text, at);
      if (indicator != std::string_view::npos) {
        BlockStandIn in;
        in.indicator = indicator;
        in.end = std::max(cursor.ByteOf(ev.e.end_mark.index), indicator + 1);
        in.body = std::min(text.find_first_of("\n\r", indicator), in.end);
        if (in.body < in.end && text[in.body] == '\r' && in.body + 1 < in.end && text[in.body + 1] == '\n') in.body++;
        if (in.body < in.end) in.body++;
        in.folded = ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE;
        in.value.assign(reinterpret_cast<const char*>(ev.e.data.scalar.value), ev.e.data.scalar.length);
        stand_ins->push_back(std::move(in));
      }
    }
    if (tabs && ev.e.type == YAML_SCALAR_EVENT &&
        (ev.e.data.scalar.style == YAML_LITERAL_SCALAR_STYLE || ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE)) {
      size_t at = CommentRightAfterHeader(text, cursor.ByteOf(ev.e.start_mark.index));
      for (; at < text.size() && text[at] != '\n' && text[at] != '\r'; at++) tabs->push_back(at);
    }
    if (tabs && ev.e.type == YAML_SCALAR_EVENT && (ev.e.data.scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE ||
                                                   ev.e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE)) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index), end = cursor.ByteOf(ev.e.end_mark.index);
      BlanksForCrsEndingQuoted(text, at, end, ev.e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE, tabs);
    }
    if (tabs && ev.e.type == YAML_SCALAR_EVENT && ev.e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      size_t end = cursor.ByteOf(ev.e.end_mark.index);
      std::string_view raw = text.substr(at, end - at);
      if (raw.find("\\\\") != std::string_view::npos && raw.find_first_of("\n\r") != std::string_view::npos)
        TabsAfterEscapedBackslash(text, at, end, tabs);
      if (raw.find('\t') != std::string_view::npos && raw.find_first_of("\n\r") != std::string_view::npos)
        TabsLeadingQuotedLines(text, at + raw.find('"'), end, tabs);
      // libfyaml does not know the escape "\'" either: it reads "\ " there,
      // and the value is taken from the text itself.
      for (size_t k = raw.find('\\'); k != std::string_view::npos && k + 1 < raw.size(); k = raw.find('\\', k + 2))
        if (raw[k + 1] == '\'') tabs->push_back(at + k + 1);
    }
    if (tabs && ev.e.type == YAML_SCALAR_EVENT && ev.e.data.scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE) {
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      size_t end = cursor.ByteOf(ev.e.end_mark.index);
      std::string_view raw = text.substr(at, end - at);
      if (raw.find('\t') != std::string_view::npos && raw.find_first_of("\n\r") != std::string_view::npos) {
        // The opening quote: a tag may hold one, but not after a blank.
        size_t open = 0;
        while (open < raw.size() && !(raw[open] == '\'' && (open == 0 || Blank(raw[open - 1]) ||
                                                            raw[open - 1] == '\n' || raw[open - 1] == '\r')))
          open++;
        TabsLeadingQuotedLines(text, at + open, end, tabs);
      }
    }
    if (next_run < runs.size() && ev.e.type == YAML_SCALAR_EVENT &&
        (ev.e.data.scalar.style == YAML_LITERAL_SCALAR_STYLE || ev.e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE ||
         ev.e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE)) {
      // A block or plain scalar without properties starts at its indicator.
      size_t at = cursor.ByteOf(ev.e.start_mark.index);
      while (next_run < runs.size() && runs[next_run].end < at) next_run++;
      if (next_run < runs.size() && runs[next_run].end == at && tabs) {
        for (size_t k = runs[next_run].begin; k < at; k++)
          if (text[k] == '\t') tabs->push_back(k);
      }
    }
  }
}

}  // namespace

size_t TextColumnLeftOfHeader(std::string_view text, size_t at) {
  if (at >= text.size() || (text[at] != '|' && text[at] != '>')) return std::string_view::npos;
  size_t begin = at == 0 ? std::string_view::npos : text.find_last_of("\n\r", at - 1);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  if (begin == at || text.substr(begin, at - begin).find_first_not_of(' ') != std::string_view::npos)
    return std::string_view::npos;
  size_t eol = text.find_first_of("\n\r", at);
  for (size_t line = eol; line != std::string_view::npos && line < text.size();) {
    while (line < text.size() && (text[line] == '\n' || text[line] == '\r')) line++;
    size_t next = text.find_first_of("\n\r", line);
    std::string_view l = text.substr(line, next == std::string_view::npos ? std::string_view::npos : next - line);
    if (l.find_first_not_of(" \t") != std::string_view::npos) {
      size_t column = l.find_first_not_of(' ');
      return column < at - begin ? column : std::string_view::npos;
    }
    line = next;
  }
  return std::string_view::npos;
}

// Whether a comment alone on its line may follow a block scalar's header,
// across lines of only spaces ("--- |", "#c").
bool MaybeCommentUnderHeader(std::string_view text) {
  for (size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
    size_t begin = at;
    while (begin > 0 && text[begin - 1] == ' ') begin--;
    if (begin == 0 || (text[begin - 1] != '\n' && text[begin - 1] != '\r')) continue;
    size_t e = text.find_last_not_of(" \r\n", begin - 1);
    if (e == std::string_view::npos) continue;
    size_t k = e;
    while (k > 0 && k + 2 > e && (text[k] == '+' || text[k] == '-' || (text[k] >= '1' && text[k] <= '9'))) k--;
    if (text[k] == '|' || text[k] == '>') return true;
  }
  return false;
}

// Whether a '-' stands right before a flow indicator somewhere ("[cat, -]").
bool MaybeDashBeforeFlowIndicator(std::string_view text) {
  for (size_t at = text.find('-'); at != std::string_view::npos && at + 1 < text.size(); at = text.find('-', at + 1))
    if (std::string_view(",[]{}").find(text[at + 1]) != std::string_view::npos) return true;
  return false;
}

core::Error CheckInput(std::string_view text, std::vector<size_t>* tabs, std::vector<size_t>* headers,
                       std::vector<BlockStandIn>* stand_ins) {
  std::vector<TabRun> runs;
  bool fragile = false;
  if (auto err = CheckEncoding(text, &runs, &fragile)) return err;
  return CheckEvents(text, runs, tabs, headers, stand_ins);
}

struct BackgroundCheck::State {
  std::string_view text;
  core::Error verdict;
  std::thread thread;
  bool waited = false;
};

BackgroundCheck::BackgroundCheck(std::string_view text) : state_(std::make_unique<State>()) {
  state_->text = text;
  State* s = state_.get();
  try {
    s->thread = std::thread([s] { s->verdict = CheckEvents(s->text, {}, nullptr); });
  } catch (const std::system_error&) {
    // No thread to be had: the pass runs here instead.
    s->verdict = CheckEvents(text, {}, nullptr);
  }
}

// The verdict is nobody's once the parser goes: only the thread matters.
BackgroundCheck::~BackgroundCheck() { (void)Wait(); }

core::Error BackgroundCheck::Wait() {
  if (!state_->waited) {
    if (state_->thread.joinable()) state_->thread.join();
    state_->waited = true;
  }
  return state_->verdict;
}

core::Error StartCheck(std::string_view text, std::vector<size_t>* tabs, std::unique_ptr<BackgroundCheck>* check,
                       std::vector<size_t>* headers, std::vector<BlockStandIn>* stand_ins) {
  std::vector<TabRun> runs;
  bool fragile = text.starts_with('%');
  if (auto err = CheckEncoding(text, &runs, &fragile)) return err;
  // A text with a "%YAML" directive is checked before libfyaml reads it
  // too: it reads a copy without them. So is one with a comment right after
  // an indicator, which it reads without the comment, one that may hold
  // the escape "\'", which it reads as another, and one that may hold a
  // plain "-" before a flow indicator or a block scalar above a comment,
  // which it reads as other scalars.
  if (text.size() < kBackgroundCheckBytes || fragile || text.find("%YAML") != std::string_view::npos ||
      text.find("\\'") != std::string_view::npos || !CommentsRightAfterIndicators(text, 1).empty() ||
      MaybeDashBeforeFlowIndicator(text) || MaybeCommentUnderHeader(text))
    return CheckEvents(text, runs, tabs, headers, stand_ins);
  *check = std::make_unique<BackgroundCheck>(text);
  return {};
}

}  // namespace platform::yaml::internal
