#include "platform/yaml/source.h"

#include <algorithm>
#include <array>

#include "platform/core/quote.h"

namespace platform::yaml::internal {
namespace {

// YAML's printable set; anything else may not appear even in a comment.
bool Printable(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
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

// An anchor or alias name that runs straight into a ':' or '?' ("&a: x",
// "{&a:x}", "&a:b c"): libyaml and Go end the name there and read the ':'
// as a value indicator or the start of the value, where YAML's own rules
// take it and what follows into the name, so readers read different data.
// Such text is refused with a way out. An alias key written as Go writes it
// ("*a: w", "{*a: 1}": the ':' then a blank, a line break, the end or a flow
// indicator) is read as Go reads it: by YAML's rules it would name an anchor
// ending in ':', which is refused above, so no reader takes other data from
// it. at is the byte of the "&" or "*" or of a property before it, end a
// bound.
core::Error NameRunOn(std::string_view text, size_t at, size_t end, char sigil, std::string_view name, size_t line) {
  std::string_view span = text.substr(0, std::min(end, text.size()));
  for (size_t p = span.find(sigil, at); p != std::string_view::npos; p = span.find(sigil, p + 1)) {
    // A tag may hold the sigil too; an anchor starts after a blank.
    if (p > at && !(Blank(text[p - 1]) || text[p - 1] == '\n' || text[p - 1] == '\r')) continue;
    if (text.compare(p + 1, name.size(), name) != 0) continue;
    size_t after = p + 1 + name.size();
    if (after >= text.size() || (text[after] != ':' && text[after] != '?')) return {};
    if (sigil == '*' && text[after] == ':' &&
        (after + 1 == text.size() || std::string_view(" \t\r\n,]}").find(text[after + 1]) != std::string_view::npos))
      return {};
    // The name by YAML's rules: up to a blank or a flow indicator.
    size_t stop = text.find_first_of(" \t\r\n,[]{}", after);
    if (stop == std::string_view::npos) stop = text.size();
    return Fault(line, std::string(sigil == '&' ? "anchor" : "alias") + " \"" + std::string(text.substr(p, stop - p)) +
                           "\" is read differently by YAML readers: end its name before the '" + text[after] + "'");
  }
  return {};
}

// The encoding of the text: UTF-8, YAML's printable set, flow depth. ascii
// tells whether it is all ASCII. Lines end at a line feed or a NEL.
core::Error CheckEncoding(std::string_view text, bool* ascii) {
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE"))
    return core::New("yaml: UTF-16 text is not supported, only UTF-8");
  size_t line = 1;
  // A rough count of flow nesting (brackets in quoted text count too, but
  // no one quotes ten thousand of them).
  long depth = 0, deepest = 0;
  *ascii = true;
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
      } else if (c != '\r' && c != '\t' && !Printable(c)) {
        return Fault(line, "control characters are not allowed");
      }
      i++;
      continue;
    }
    *ascii = false;
    core::DecodedRune r = core::DecodeRune(text.substr(i));
    if (r.rune == core::kRuneError && r.width == 1) return Fault(line, Utf8Problem(text.substr(i)));
    if (!Printable(r.rune)) return Fault(line, "control characters are not allowed");
    if (r.rune == 0x85) line++;  // a NEL ends a line, as for libyaml
    i += static_cast<size_t>(r.width);
  }
  // Past the reader's depth limit, as Go's reader words it; libyaml would
  // take time growing with the text times the nesting to find out.
  if (deepest > 10000) return core::New("yaml: exceeded max depth of 10000");
  return {};
}

// libyaml ends a tag at a comma, where Go takes the comma into
// the tag ("- !a,b x", "[!a,b x]"): the check reads a copy with such commas
// made dots, or nothing when there are none. Only tags count: the text of
// comments, quoted scalars and block scalars is skipped, so a bracket there
// (or a "!a,b" in it) changes nothing. *refused receives the first tag
// inside a flow collection that ends in a comma ("[!a, b]"): one item for
// Go, two by YAML's rules. (A bracket right after a tag, which Go would take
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
    // The word before, which ends at a flow indicator inside a collection.
    size_t w = p;
    while (w > 0 && !Space(text_[w - 1]) &&
           !(depth_ > 0 && std::string_view("[]{},").find(text_[w - 1]) != std::string_view::npos))
      w--;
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
// two digits, where libyaml reads 1.2 too, and up to nine digits.
core::Error CheckVersionDirectives(std::string_view text, size_t at, size_t end, size_t first_line) {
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

}  // namespace

// Where the text of a node starts that has properties from at on (end a
// bound): past its anchor and tag, and the blanks, line breaks and comments
// after them. An LS or PS stops it.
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

std::string_view DropByteOrderMark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

EventSource::~EventSource() = default;

void EventSource::Reset(std::string_view text) {
  text_ = text;
  mended_.clear();
  started_ = false;
  ev_.Reset();
  begin_ = end_ = 0;
  failed_ = false;
  failure_ = {};
  refused_ = {};
  mends_.clear();
  flows_.clear();
  separators_.clear();
  next_separator_ = 0;
}

// The mends of the copy libyaml reads, found by comparing it with the text:
// each keeps the length of what it replaces.
void EventSource::FindMends() {
  for (size_t i = 0; i < text_.size(); i++) {
    if (text_[i] == mended_[i]) continue;
    if (text_[i] == ',') {
      mends_.push_back({i, ','});
    } else if (text_[i] == '\'') {
      mends_.push_back({i, '\''});
    } else {
      mends_.push_back({i, 'B'});
      i += 2;
    }
  }
}

bool EventSource::MendedIn(char kind, size_t begin, size_t end) const {
  auto it = std::lower_bound(mends_.begin(), mends_.end(), begin, [](const Mend& m, size_t at) { return m.at < at; });
  for (; it != mends_.end() && it->at < end; ++it)
    if (it->kind == kind) return true;
  return false;
}

bool EventSource::Next() {
  if (failed_) return false;
  if (!started_) {
    started_ = true;
    bool ascii = true;
    if (auto err = CheckEncoding(text_, &ascii)) {
      failed_ = true;
      failure_ = err;
      return false;
    }
    mended_ = TagCommasMended(text_, &refused_);
    MarksAtLineStartsMended(text_, &mended_);
    if (!mended_.empty()) FindMends();
    parser_.Reset(mended_.empty() ? text_ : std::string_view(mended_));
    cursor_.Reset(text_, ascii);
    // libyaml and Go end lines at LS and PS as at NEL, YAML's own rules
    // read them as text: outside scalars (in a comment, between nodes) the
    // two read different data, so such a text is refused. (Inside a
    // scalar only the blanks beside one differ: Go drops them.)
    if (!ascii) {
      for (size_t at = text_.find("\xE2\x80"); at != std::string_view::npos; at = text_.find("\xE2\x80", at + 1))
        if (at + 2 < text_.size() && (text_[at + 2] == '\xA8' || text_[at + 2] == '\xA9')) separators_.push_back(at);
    }
  }
  ev_.Reset();
  if (!parser_.Next(&ev_.e)) {
    failed_ = true;
    failure_ = ParseFailure();
    return false;
  }
  begin_ = cursor_.ByteOf(ev_.e.start_mark.index);
  end_ = cursor_.ByteOf(ev_.e.end_mark.index);
  if (auto err = Check()) {
    failed_ = true;
    failure_ = err;
    return false;
  }
  return true;
}

core::Error EventSource::ParseFailure() {
  // libyaml refuses versions but 1.1 and 1.2 once it has read them, while
  // Go first refuses a number over two digits long.
  if (parser_.Problem() == "found incompatible YAML document") {
    size_t at = cursor_.ByteOf(parser_.ProblemMark().index);
    if (auto err = CheckVersionDirectives(text_, at, text_.find_first_of("\n\r", at), parser_.ProblemMark().line))
      return err;
  }
  return parser_.Failure();
}

core::Error EventSource::Check() {
  const yaml_event_t& e = ev_.e;
  auto outside = [&](size_t at) {
    return Fault(LineAt(text_, at),
                 "a line or paragraph separator (U+2028, U+2029) outside a scalar is read "
                 "differently by YAML readers");
  };
  if (e.type == YAML_STREAM_END_EVENT) {
    if (next_separator_ < separators_.size()) return outside(separators_[next_separator_]);
    return refused_;
  }
  if (next_separator_ < separators_.size() && e.type == YAML_SCALAR_EVENT) {
    if (separators_[next_separator_] < begin_) return outside(separators_[next_separator_]);
    // Between a scalar's anchor or tag and its text ("&a<LS>x") is no
    // scalar either: Go ends the name there, YAML's rules take it into it.
    if ((e.data.scalar.anchor || e.data.scalar.tag) &&
        separators_[next_separator_] <= PastProperties(text_, begin_, end_))
      return outside(separators_[next_separator_]);
    while (next_separator_ < separators_.size() && separators_[next_separator_] < end_) next_separator_++;
  }
  if (e.type == YAML_DOCUMENT_START_EVENT && e.data.document_start.version_directive) {
    if (auto err = CheckVersionDirectives(text_, begin_, end_, e.start_mark.line)) return err;
  }
  if (e.type == YAML_SCALAR_EVENT && e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
    if (auto err = CheckEscapes(text_, begin_, end_, e.start_mark.line)) return err;
  }
  bool node = e.type == YAML_SCALAR_EVENT || e.type == YAML_ALIAS_EVENT || e.type == YAML_SEQUENCE_START_EVENT ||
              e.type == YAML_MAPPING_START_EVENT;
  // Inside a flow collection libyaml and Go take a '?' for an explicit
  // key's even with no blank after it ("[?x]", "{?"k": v}"); YAML's rules
  // read it as the start of a plain scalar.
  if (!flows_.empty() && node && begin_ > 0 && text_[begin_ - 1] == '?')
    return Fault(e.start_mark.line + 1,
                 "an explicit key's '?' right before its key in a flow collection is "
                 "read differently by YAML readers: put a blank after it");
  if (e.type == YAML_SEQUENCE_START_EVENT || e.type == YAML_MAPPING_START_EVENT) {
    bool flow = !flows_.empty() ||
                (e.type == YAML_SEQUENCE_START_EVENT ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                                                     : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE);
    if (flow) {
      // A pair in a flow sequence ("[a: b]") is no collection of its own
      // to Go's parser, which reports faults in it as the sequence's.
      bool mapping = e.type == YAML_MAPPING_START_EVENT &&
                     (flows_.empty() || flows_.back().mapping || OpensFlowMapping(text_, begin_));
      flows_.push_back({mapping, e.start_mark.line});
    }
  }
  if ((e.type == YAML_SEQUENCE_END_EVENT || e.type == YAML_MAPPING_END_EVENT) && !flows_.empty()) flows_.pop_back();
  // libyaml reads a '?' inside a plain scalar in a flow collection as text
  // ("[a?b]", "{url: http://h/?q=1}"); Go ends the scalar there and refuses
  // the '?' that follows it.
  if (e.type == YAML_SCALAR_EVENT && !flows_.empty() && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
      std::string_view(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length).find('?') !=
          std::string_view::npos)
    return GoError(flows_.back().line, e.start_mark.line, false,
                   flows_.back().mapping ? "did not find expected ',' or '}'" : "did not find expected ',' or ']'");
  std::string_view anchor = Anchor();
  if (!anchor.empty()) {
    char sigil = e.type == YAML_ALIAS_EVENT ? '*' : '&';
    if (auto err = NameRunOn(text_, begin_, end_, sigil, anchor, e.start_mark.line + 1)) return err;
  }
  return {};
}

std::string_view EventSource::Anchor() const {
  const yaml_char_t* a = nullptr;
  switch (ev_.e.type) {
    case YAML_ALIAS_EVENT: a = ev_.e.data.alias.anchor; break;
    case YAML_SCALAR_EVENT: a = ev_.e.data.scalar.anchor; break;
    case YAML_SEQUENCE_START_EVENT: a = ev_.e.data.sequence_start.anchor; break;
    case YAML_MAPPING_START_EVENT: a = ev_.e.data.mapping_start.anchor; break;
    default: break;
  }
  return a ? std::string_view(reinterpret_cast<const char*>(a)) : std::string_view();
}

std::string_view EventSource::Tag() {
  const yaml_char_t* t = nullptr;
  switch (ev_.e.type) {
    case YAML_SCALAR_EVENT: t = ev_.e.data.scalar.tag; break;
    case YAML_SEQUENCE_START_EVENT: t = ev_.e.data.sequence_start.tag; break;
    case YAML_MAPPING_START_EVENT: t = ev_.e.data.mapping_start.tag; break;
    default: break;
  }
  if (!t) return {};
  std::string_view tag(reinterpret_cast<const char*>(t));
  if (mends_.empty()) return tag;
  // The tag's own text, between the node's start and its content.
  size_t own = PastProperties(text_, begin_, end_);
  if (!MendedIn(',', begin_, own)) return tag;
  size_t at = begin_;
  while (at < own) {
    size_t word = text_.find_first_of(" \t\r\n", at);
    if (word == std::string_view::npos || word > own) word = own;
    if (text_[at] == '!') {
      // Its suffix ends the resolved tag: the commas go back in there.
      tag_.assign(tag);
      for (size_t k = at; k < word; k++) {
        size_t from_end = word - k;
        if (text_[k] == ',' && from_end <= tag_.size() && tag_[tag_.size() - from_end] == '.')
          tag_[tag_.size() - from_end] = ',';
      }
      return tag_;
    }
    at = word;
    while (at < own && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r')) at++;
  }
  return tag;
}

// Puts back in value_ the bytes of text a mend of kind replaced with
// stand_in, within the text [begin, end) of the scalar that value_ holds.
// Each stand-in of the value comes from the text, in order, unless an escape
// made it: where the counts differ, the value stays as it is.
void EventSource::PutBack(char kind, std::string_view stand_in, std::string_view original, size_t begin, size_t end) {
  std::string_view parsed = std::string_view(mended_).substr(begin, end - begin);
  std::vector<bool> mended;
  for (size_t k = parsed.find(stand_in); k != std::string_view::npos; k = parsed.find(stand_in, k + stand_in.size()))
    mended.push_back(MendedIn(kind, begin + k, begin + k + 1));
  size_t count = 0;
  for (size_t k = value_.find(stand_in); k != std::string::npos; k = value_.find(stand_in, k + stand_in.size()))
    count++;
  if (count != mended.size()) return;
  size_t i = 0;
  for (size_t k = value_.find(stand_in); k != std::string::npos; k = value_.find(stand_in, k + stand_in.size()), i++)
    if (mended[i]) value_.replace(k, stand_in.size(), original);
}

// libyaml drops the line break that the end of the input stands for when
// a block scalar's last line holds only blanks and no line break follows:
// "- |+" then three blanks reads as "" and "|" over "x" and "   " as "x\n ".
// The YAML test suite counts the end of input as that line's break ("\n",
// "x\n \n"): a kept scalar gets it back, and so does a clipped one whose
// last line was content (more blanks than its indentation), which libyaml
// then left without its break. Whether a mend is due, and the value.
bool EventSource::EndsOnBlankLine(std::string_view value) const {
  const auto& s = ev_.e.data.scalar;
  if (s.style != YAML_LITERAL_SCALAR_STYLE && s.style != YAML_FOLDED_SCALAR_STYLE) return false;
  size_t last = text_.find_last_of("\r\n");
  size_t line = last == std::string_view::npos ? 0 : last + 1;
  if (line >= text_.size() || text_.find_first_not_of(' ', line) != std::string_view::npos) return false;
  if (end_ < line || begin_ >= line) return false;
  // The header: the indicator, then an indentation digit and a chomping
  // indicator in either order.
  size_t at = PastProperties(text_, begin_, line);
  if (at >= line || (text_[at] != '|' && text_[at] != '>')) return false;
  char chomp = 0;
  for (size_t k = at + 1; k < at + 3 && k < line; k++) {
    if (text_[k] == '+' || text_[k] == '-') chomp = text_[k];
  }
  if (chomp == '+') return true;
  return chomp == 0 && !value.empty() && value.back() != '\n';
}

std::string_view EventSource::Value() {
  std::string_view value = PutBackValue();
  if (text_.empty() || text_.back() == '\n' || text_.back() == '\r' || !EndsOnBlankLine(value)) return value;
  if (value.data() != value_.data()) value_.assign(value);
  value_ += '\n';
  return value_;
}

std::string_view EventSource::PutBackValue() {
  const auto& s = ev_.e.data.scalar;
  std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
  if (mends_.empty()) return value;
  bool commas = MendedIn(',', begin_, end_), quotes = MendedIn('\'', begin_, end_), marks = MendedIn('B', begin_, end_);
  if (!commas && !quotes && !marks) return value;
  value_.assign(value);
  std::string_view raw = text_.substr(begin_, end_ - begin_);
  bool escapes = s.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE && raw.find('\\') != std::string_view::npos;
  // A mend meant for a tag or a double-quoted scalar may have touched the
  // text of another scalar (a line of a plain one that looks like either).
  if (commas && !escapes) PutBack(',', ".", ",", begin_, end_);
  if (marks) PutBack('B', "\xEE\x80\x80", "\xEF\xBB\xBF", begin_, end_);
  if (quotes && s.style != YAML_DOUBLE_QUOTED_SCALAR_STYLE) PutBack('\'', "\"", "'", begin_, end_);
  if (quotes && s.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
    // Each '"' of the value comes from an escape: the k-th is the k-th
    // escape that gives one, and those written "\'" are Go's quotes.
    size_t open = raw.find('"');
    std::vector<bool> apostrophe;
    for (size_t k = raw.find('\\', open + 1); k != std::string_view::npos && k + 1 < raw.size();
         k = raw.find('\\', k + 2)) {
      char c = raw[k + 1];
      std::string_view rest = raw.substr(k + 2);
      if (c == '\'' || c == '"') {
        apostrophe.push_back(c == '\'');
      } else if ((c == 'x' && rest.starts_with("22")) || (c == 'u' && rest.starts_with("0022")) ||
                 (c == 'U' && rest.starts_with("00000022"))) {
        apostrophe.push_back(false);
      }
    }
    size_t i = 0;
    for (size_t k = value_.find('"'); k != std::string::npos; k = value_.find('"', k + 1), i++)
      if (i < apostrophe.size() && apostrophe[i]) value_[k] = '\'';
  }
  return value_;
}

}  // namespace platform::yaml::internal
