#include "platform/yaml/writer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/in_order.h"
#include "platform/yaml/resolve.h"

namespace platform::yaml {
namespace {

enum class ScalarStyle { kPlain, kSingle, kDouble, kLiteral, kFolded };

// Decodes one UTF-8 character at s[i]; returns its width (1 for bad bytes).
size_t Decode(std::string_view s, size_t i, uint32_t* cp) {
  unsigned char c = s[i];
  size_t w = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (w == 0 || i + w > s.size()) {
    *cp = c;
    return 1;
  }
  uint32_t v = w == 1 ? c : w == 2 ? (c & 0x1F) : w == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < w; k++) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *cp = v;
  return w;
}

// Characters the writer may put in the text as they are. Characters beyond
// the Basic Multilingual Plane are escaped, as Go's library does.
// U+2028 and U+2029 count as unprintable too: YAML 1.1 readers break lines
// there and YAML 1.2 readers do not, so only an escape reads the same in
// both.
bool IsPrintable(uint32_t c) {
  return c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF);
}

bool IsBreak(uint32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool IsSpace(uint32_t c) { return c == ' '; }

// The text in double quotes, with every character escaped that Go's
// library escapes there.
void AppendDoubleQuoted(std::string& out, std::string_view v) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  size_t i = 0;
  while (i < v.size()) {
    uint32_t c;
    size_t w = Decode(v, i, &c);
    if (!IsPrintable(c) || IsBreak(c) || c == '"' || c == '\\' || c == 0xFEFF) {
      out += '\\';
      switch (c) {
        case 0: out += '0'; break;
        case 7: out += 'a'; break;
        case 8: out += 'b'; break;
        case 9: out += 't'; break;
        case 10: out += 'n'; break;
        case 11: out += 'v'; break;
        case 12: out += 'f'; break;
        case 13: out += 'r'; break;
        case 0x1B: out += 'e'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 0x85: out += 'N'; break;
        case 0xA0: out += '_'; break;
        case 0x2028: out += 'L'; break;
        case 0x2029: out += 'P'; break;
        default: {
          int digits;
          if (c <= 0xFF) {
            out += 'x';
            digits = 2;
          } else if (c <= 0xFFFF) {
            out += 'u';
            digits = 4;
          } else {
            out += 'U';
            digits = 8;
          }
          for (int k = digits - 1; k >= 0; k--) out += kHex[(c >> (4 * k)) & 15];
        }
      }
    } else {
      out.append(v.substr(i, w));
    }
    i += w;
  }
  out += '"';
}

struct Analysis {
  bool multiline = false;
  bool flow_plain = true, block_plain = true, single_quoted = true, block = true;
};

// Which styles can carry the text unchanged (libyaml's scalar analysis,
// with tabs allowed in blocks).
Analysis Analyze(std::string_view s) {
  Analysis a;
  if (s.empty()) {
    a.flow_plain = false;
    a.block = false;
    return a;
  }
  bool block_ind = false, flow_ind = false, line_breaks = false, special = false, tabs = false;
  bool leading_space = false, leading_break = false, trailing_space = false, trailing_break = false;
  bool break_space = false, space_break = false, prev_space = false, prev_break = false;
  if (s.starts_with("---") || s.starts_with("...")) block_ind = flow_ind = true;
  bool preceded_ws = true;
  uint32_t c;
  size_t i = 0;
  size_t w = Decode(s, 0, &c);
  auto blankz_at = [&](size_t at) {
    if (at >= s.size()) return true;
    uint32_t d;
    Decode(s, at, &d);
    return d == ' ' || d == '\t' || IsBreak(d);
  };
  bool followed_ws = blankz_at(w);
  while (i < s.size()) {
    if (i == 0) {
      switch (c) {
        case '#':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '&':
        case '*':
        case '!':
        case '|':
        case '>':
        case '\'':
        case '"':
        case '%':
        case '@':
        case '`': flow_ind = block_ind = true; break;
        case '?':
        case ':':
          flow_ind = true;
          if (followed_ws) block_ind = true;
          break;
        case '-':
          if (followed_ws) flow_ind = block_ind = true;
          break;
      }
    } else {
      switch (c) {
        case ',':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}': flow_ind = true; break;
        case ':':
          flow_ind = true;
          if (followed_ws) block_ind = true;
          break;
        case '#':
          if (preceded_ws) flow_ind = block_ind = true;
          break;
      }
    }
    if (c == '\t') {
      tabs = true;
    } else if (!IsPrintable(c)) {
      special = true;
    }
    if (IsBreak(c)) line_breaks = true;
    if (IsSpace(c)) {
      if (i == 0) leading_space = true;
      if (i + w == s.size()) trailing_space = true;
      if (prev_break) break_space = true;
      prev_space = true;
      prev_break = false;
    } else if (IsBreak(c)) {
      if (i == 0) leading_break = true;
      if (i + w == s.size()) trailing_break = true;
      if (prev_space) space_break = true;
      prev_break = true;
      prev_space = false;
    } else {
      prev_space = prev_break = false;
    }
    preceded_ws = c == ' ' || c == '\t' || IsBreak(c);
    i += w;
    if (i < s.size()) {
      w = Decode(s, i, &c);
      followed_ws = blankz_at(i + w);
    }
  }
  a.multiline = line_breaks;
  if (leading_space || leading_break || trailing_space || trailing_break) a.flow_plain = a.block_plain = false;
  if (trailing_space) a.block = false;
  if (break_space) a.flow_plain = a.block_plain = a.single_quoted = false;
  if (space_break || tabs || special) a.flow_plain = a.block_plain = a.single_quoted = false;
  if (space_break || special) a.block = false;
  if (line_breaks) a.flow_plain = a.block_plain = false;
  if (flow_ind) a.flow_plain = false;
  if (block_ind) a.block_plain = false;
  return a;
}

// Appends a tag's text with every character a tag may not hold as it is
// written as a URI escape ("%22"), as Go writes tags. Beyond Go, a flow
// indicator is escaped inside a flow collection, where libyaml and YAML 1.2
// readers end the tag at it (Go's reader takes "!!a,b" whole), and "[" and
// "]" are escaped in a named tag, which some YAML readers end there; a verbatim
// tag ("!<...>") holds them as they are.
void AppendTagText(std::string& out, std::string_view text, bool flow, bool verbatim) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                std::string_view("-_;/?:@&=+$.~*'()").find(ch) != std::string_view::npos;
    if (ch == ',') keep = verbatim || !flow;
    if (ch == '[' || ch == ']') keep = verbatim;
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string TagText(std::string_view tag, bool flow) {
  constexpr std::string_view kLong = "tag:yaml.org,2002:";
  std::string_view handle, suffix = tag;
  if (tag.starts_with("!!")) {
    handle = "!!";
    suffix = tag.substr(2);
  } else if (tag.starts_with(kLong)) {
    handle = "!!";
    suffix = tag.substr(kLong.size());
  } else if (tag.starts_with("!")) {
    handle = "!";
    suffix = tag.substr(1);
  }
  // Some YAML readers take escapes of characters beyond ASCII only in a
  // verbatim tag, so such a tag is written whole in that form.
  bool ascii = std::ranges::all_of(suffix, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string out;
  if (!handle.empty() && ascii) {
    out = handle;
    AppendTagText(out, suffix, flow, false);
    return out;
  }
  out = "!<";
  if (handle == "!!")
    out += kLong;
  else
    out += handle;
  AppendTagText(out, suffix, flow, true);
  out += '>';
  return out;
}

class Emitter {
 public:
  Emitter(std::string& out, const WriteOptions& o) : out_(out), opt_(o) {
    if (opt_.indent < 2 || opt_.indent > 9) opt_.indent = 2;
  }

  // Writes one document; first tells whether it opens the stream.
  void Document(const Node& doc, bool first) {
    const Node* root = &doc;
    // A document that holds nothing is written as Go writes it: an empty
    // line, then all of its comments, as its foot. First in the stream,
    // that reads back as no document (a "---" after it opens the first), so
    // there it is written "null" unless it holds comments: Go drops a
    // document of nothing but comments.
    bool empty = false;
    if (doc.kind == Kind::kDocument) {
      root = doc.content.empty() ? nullptr : doc.content[0].get();
      empty = !root || IsEmptyNull(*root);
      empty_null_ = empty && !(first && doc.head_comment.empty() && doc.foot_comment.empty());
      if (!doc.head_comment.empty() && !empty) {
        Comment(doc.head_comment, 0);
        out_ += '\n';
      }
    }
    if (root) Root(*root);
    if (doc.kind == Kind::kDocument && (!doc.foot_comment.empty() || (empty && !doc.head_comment.empty()))) {
      BlankLine();
      if (empty && !doc.head_comment.empty()) Comment(doc.head_comment, 0);
      if (!doc.foot_comment.empty()) Comment(doc.foot_comment, 0);
    }
    if (out_.size() == apart_end_) {
      out_.pop_back();
      apart_end_ = std::string::npos;
    }
  }

 private:
  std::string& out_;
  WriteOptions opt_;
  int flow_level_ = 0;
  bool at_root_ = false;     // writing a document's root scalar
  bool empty_null_ = false;  // writing an empty root as Go writes it
  // Where the last block scalar that keeps its final line breaks ("|+")
  // ended: a blank line written right there would read back as one more
  // line break of its text.
  size_t keep_end_ = std::string::npos;
  // Where the blank line after a foot (FootApart) ended, and where the last
  // comment did.
  size_t apart_end_ = std::string::npos;
  size_t comment_end_ = std::string::npos;

  void Spaces(int n) { out_.append(size_t(n), ' '); }

  // A blank line between parts, unless it would join a kept block scalar's
  // text; that scalar always ends in blank lines of its own.
  void BlankLine() {
    if (out_.size() != keep_end_ && out_.size() != apart_end_) out_ += '\n';
  }

  // After the foot of the last entry of a nested collection whose value is
  // a block collection itself, written right under that value's last line,
  // a blank line keeps it that entry's when content follows, less indented:
  // without it, it reads back as the foot of the entry right above it. Go
  // writes none; right after another comment or at the end of the document
  // none is needed, and it is taken back at the end. after_comment tells
  // whether the foot came right after another comment.
  void FootApart(bool after_comment) {
    if (after_comment) return;
    size_t before = out_.size();
    BlankLine();
    if (out_.size() != before) apart_end_ = out_.size();
  }

  // Writes comment text at indent, one "#" line per line, ending in a line
  // break; blank lines inside stay blank, trailing ones are dropped.
  // One line of comment text. A character libyaml takes for a line break
  // (NEL, U+2028, U+2029, a lone CR) and YAML 1.2 readers do not starts a
  // new line there for libyaml, so a "#" follows it unless one does, as Go
  // writes it: both read a comment.
  void CommentText(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
      uint32_t c;
      size_t w = Decode(line, i, &c);
      out_.append(line.substr(i, w));
      i += w;
      if (c != '\n' && IsBreak(c) && i < line.size() && line[i] != '#' && line[i] != '\n') out_ += "# ";
    }
  }

  void Comment(std::string_view text, int indent) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    size_t at = 0;
    while (at <= text.size()) {
      size_t nl = text.find('\n', at);
      std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      if (line.empty()) {
        BlankLine();
      } else {
        comment_end_ = std::string::npos;
        Spaces(indent);
        if (!line.starts_with('#')) out_ += "# ";
        CommentText(line);
        out_ += '\n';
      }
      if (nl == std::string_view::npos) break;
      at = nl + 1;
    }
    comment_end_ = out_.size();
  }

  void LineComment(std::string_view text) {
    if (text.empty()) return;
    // Several line comments (rare) share the line.
    size_t at = 0;
    for (;;) {
      size_t nl = text.find('\n', at);
      std::string_view part = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      if (!part.empty()) {
        out_ += ' ';
        if (!part.starts_with('#')) out_ += "# ";
        CommentText(part);
      }
      if (nl == std::string_view::npos) break;
      at = nl + 1;
    }
  }

  static bool IsBlockScalarStyle(ScalarStyle s) { return s == ScalarStyle::kLiteral || s == ScalarStyle::kFolded; }

  // The tag written for a node, or empty; sets force_quote for a string
  // that would read back as something else.
  static std::string WrittenTag(const Node& n, bool* force_quote, bool flow = true) {
    *force_quote = false;
    if (n.tag.empty()) return {};
    std::string stag = ShortTag(n.tag);
    if (n.style & kTaggedStyle) return TagText(stag, flow);
    switch (n.kind) {
      case Kind::kScalar: {
        if (stag == kStrTag && (n.style & (kSingleQuotedStyle | kDoubleQuotedStyle | kLiteralStyle | kFoldedStyle)))
          return {};
        std::string_view rtag = ResolvePlain(n.value).tag;
        // Go's writer does not take a plain "<<" for a merge key, so it
        // names the tag ("!!merge <<"); we print what it prints.
        if (rtag == kMergeTag) rtag = kStrTag;
        if (rtag == stag) return {};
        if (stag == kStrTag) {
          *force_quote = true;
          return {};
        }
        return TagText(stag, flow);
      }
      case Kind::kMapping: return stag == kMapTag ? std::string() : TagText(stag, flow);
      case Kind::kSequence: return stag == kSeqTag ? std::string() : TagText(stag, flow);
      default: return {};
    }
  }

  ScalarStyle ChooseStyle(const Node& n, bool force_quote, bool simple_key) {
    const std::string& v = n.value;
    ScalarStyle style = ScalarStyle::kPlain;
    if (n.style & kDoubleQuotedStyle)
      style = ScalarStyle::kDouble;
    else if (n.style & kSingleQuotedStyle)
      style = ScalarStyle::kSingle;
    else if (n.style & kLiteralStyle)
      style = ScalarStyle::kLiteral;
    else if (n.style & kFoldedStyle)
      style = ScalarStyle::kFolded;
    else if (v.find('\n') != std::string::npos)
      style = ScalarStyle::kLiteral;
    else if (force_quote)
      style = ScalarStyle::kDouble;
    Analysis a = Analyze(v);
    bool in_flow = flow_level_ > 0;
    if (simple_key && a.multiline) style = ScalarStyle::kDouble;
    if (style == ScalarStyle::kPlain) {
      if ((in_flow && !a.flow_plain) || (!in_flow && !a.block_plain)) style = ScalarStyle::kSingle;
      if (v.empty() && (in_flow || simple_key)) style = ScalarStyle::kSingle;
    }
    if (style == ScalarStyle::kSingle && !a.single_quoted) style = ScalarStyle::kDouble;
    if (IsBlockScalarStyle(style) && (!a.block || in_flow || simple_key)) style = ScalarStyle::kDouble;
    return style;
  }

  // Anchor and tag before a node; returns whether anything was written.
  bool Props(const Node& n, const std::string& tag, bool leading_space) {
    bool any = false;
    if (!n.anchor.empty()) {
      if (leading_space) out_ += ' ';
      out_ += '&';
      out_ += n.anchor;
      any = true;
      leading_space = true;
    }
    if (!tag.empty()) {
      if (leading_space) out_ += ' ';
      out_ += tag;
      any = true;
    }
    return any;
  }

  void SingleQuoted(std::string_view v, int indent) {
    out_ += '\'';
    bool breaks = false;
    size_t i = 0;
    while (i < v.size()) {
      uint32_t c;
      size_t w = Decode(v, i, &c);
      if (IsBreak(c)) {
        if (!breaks && c == '\n') out_ += '\n';
        if (c == '\n' || c == '\r')
          out_ += '\n';
        else
          out_.append(v.substr(i, w));
        breaks = true;
      } else {
        if (breaks) Spaces(indent);
        if (c == '\'') out_ += '\'';
        out_.append(v.substr(i, w));
        breaks = false;
      }
      i += w;
    }
    if (breaks) Spaces(indent);
    out_ += '\'';
  }

  void DoubleQuoted(std::string_view v) { AppendDoubleQuoted(out_, v); }

  // The header of a block scalar: indicator, indentation hint, chomping.
  void BlockHeader(std::string_view v, char indicator) {
    out_ += indicator;
    if (!v.empty()) {
      uint32_t c;
      Decode(v, 0, &c);
      // Go's writer gives no indicator before a tab, and Go's reader then
      // refuses the tab where it looks for the indentation.
      if (c == ' ' || c == '\t' || IsBreak(c)) out_ += char('0' + opt_.indent);
    }
    if (v.empty() || v.back() != '\n') {
      out_ += '-';
    } else if (v.size() == 1 || v[v.size() - 2] == '\n') {
      out_ += '+';
    }
  }

  // The body of a block scalar after its header line; ends in a line break.
  void Literal(std::string_view v, int indent) {
    bool breaks = true;
    for (size_t i = 0; i < v.size();) {
      uint32_t c;
      size_t w = Decode(v, i, &c);
      if (IsBreak(c)) {
        out_ += '\n';
        breaks = true;
      } else {
        if (breaks) Spaces(indent);
        out_.append(v.substr(i, w));
        breaks = false;
      }
      i += w;
    }
    if (!breaks) out_ += '\n';
  }

  void Folded(std::string_view v, int indent) {
    bool breaks = true, leading_spaces = true;
    for (size_t i = 0; i < v.size();) {
      uint32_t c;
      size_t w = Decode(v, i, &c);
      if (IsBreak(c)) {
        if (!breaks && !leading_spaces && c == '\n') {
          // A blank line keeps the break unless the next text is more
          // indented (whose break is kept anyway). Go's writer looks for
          // that text from the start of the value instead of from here: at
          // the end of the value its choice reads back the same (unless the
          // header keeps every break) and is kept, but its blank line before
          // a more indented line would read back as one more line feed.
          size_t k = i;
          while (k < v.size() && v[k] == '\n') k++;
          bool keep = v.size() == 1 || (v.size() >= 2 && v[v.size() - 2] == '\n');  // the "+" header
          if (k == v.size() && !keep) {
            k = 0;
            while (k < v.size() && v[k] == '\n') k++;
          }
          if (k < v.size() && v[k] != ' ' && v[k] != '\t') out_ += '\n';
        }
        out_ += '\n';
        breaks = true;
      } else {
        if (breaks) {
          Spaces(indent);
          leading_spaces = c == ' ' || c == '\t';
        }
        out_.append(v.substr(i, w));
        breaks = false;
      }
      i += w;
    }
    if (!breaks) out_ += '\n';
  }

  // A scalar, alias or flow collection at the current position. A block
  // scalar writes its header and body and ends the line; everything else
  // leaves the line open. Returns whether the line was ended.
  bool Inline(const Node& n, int indent, bool simple_key, std::string_view line_comment = {}) {
    bool ended = false;
    if (const Node* open = InlineOpen(n, indent, simple_key, line_comment, &ended)) Flow(*open, indent);
    return ended;
  }

  // Inline's first part: writes a scalar or an alias whole, and of a
  // collection only its properties and opening bracket, returning it for
  // Flow to fill.
  const Node* InlineOpen(const Node& n, int indent, bool simple_key, std::string_view line_comment, bool* ended) {
    if (n.kind == Kind::kAlias) {
      out_ += '*';
      out_ += n.alias && !n.alias->anchor.empty() ? n.alias->anchor.view() : n.value.view();
      return nullptr;
    }
    bool force_quote = false;
    std::string tag = WrittenTag(n, &force_quote, flow_level_ > 0);
    if (at_root_ && flow_level_ == 0 && empty_null_ && IsEmptyNull(n)) {
      // Its properties, if any, else nothing (see Document).
      Props(n, tag, false);
      return nullptr;
    }
    if ((flow_level_ > 0 || simple_key || at_root_) && IsEmptyNull(n)) {
      // Go quotes an empty null here (''), which reads back as a string;
      // "null" keeps the value.
      if (Props(n, tag, false)) out_ += ' ';
      out_ += "null";
      return nullptr;
    }
    bool props = Props(n, tag, false);
    if (n.kind == Kind::kScalar) {
      ScalarStyle style = ChooseStyle(n, force_quote, simple_key);
      if (props && !(style == ScalarStyle::kPlain && n.value.empty())) out_ += ' ';
      switch (style) {
        case ScalarStyle::kPlain: out_ += n.value; return nullptr;
        case ScalarStyle::kSingle: SingleQuoted(n.value, indent); return nullptr;
        case ScalarStyle::kDouble: DoubleQuoted(n.value); return nullptr;
        case ScalarStyle::kLiteral:
        case ScalarStyle::kFolded: {
          BlockHeader(n.value, style == ScalarStyle::kLiteral ? '|' : '>');
          LineComment(line_comment);
          LineComment(n.line_comment);
          out_ += '\n';
          if (style == ScalarStyle::kLiteral)
            Literal(n.value, indent);
          else
            Folded(n.value, indent);
          if (n.value.ends_with("\n\n") || n.value == "\n") keep_end_ = out_.size();
          *ended = true;
          return nullptr;
        }
      }
    }
    if (props) out_ += ' ';
    out_ += n.kind == Kind::kMapping ? '{' : '[';
    flow_level_++;
    return &n;
  }

  // The entries and closing bracket of a flow collection InlineOpen opened,
  // and of every collection inside it. The open collections are kept on a
  // stack of their own rather than the call stack: the reader accepts
  // nesting thousands of levels deep.
  //
  // Comments are laid out as Go writes them: after an entry with a line
  // comment come a comma, the comment and a line break, and the next entry
  // starts the next line at its collection's indentation, each nested
  // collection one step deeper; a collection's own line comment follows its
  // closing bracket, and the comma after it starts the next line. A closing
  // bracket that starts a line stands at the indentation around its
  // sequence, or at the left margin for a mapping.
  void Flow(const Node& outer, int indent) {
    struct Open {
      const Node* node;
      int indent;  // where entries that start a line go
      int outer;   // where a "]" that starts a line goes
      size_t i = 0;
      bool at_value = false;      // in a mapping, the key is written
      bool after = false;         // the entry is written, its separator not
      bool explicit_key = false;  // the key is written "? key"
    };
    std::vector<Open> stack;
    stack.push_back(Open{&outer, indent, std::max(0, indent - opt_.indent)});
    bool ended = false;  // never set inside a flow collection
    auto line_start = [&] { return !out_.empty() && out_.back() == '\n'; };
    while (!stack.empty()) {
      Open& f = stack.back();
      const Node& n = *f.node;
      bool map = n.kind == Kind::kMapping;
      size_t step = map ? 2 : 1;
      size_t count = n.content.size();
      const Node* child = nullptr;
      if (!f.after && !f.at_value) {
        if (f.i >= count) {
          flow_level_--;
          if (line_start() && !map) Spaces(f.outer);
          out_ += map ? '}' : ']';
          stack.pop_back();
          // Its own line comment, when it is an entry of a collection
          // around it (the outermost one's is written by the caller).
          if (!stack.empty() && !n.line_comment.empty()) {
            LineComment(n.line_comment);
            out_ += '\n';
          }
          continue;
        }
        const Node* item = n.content[f.i].get();
        if (item && !item->head_comment.empty()) {
          // A head comment starts a line of its own, and the entry the next.
          while (!out_.empty() && out_.back() == ' ') out_.pop_back();
          if (!line_start()) out_ += '\n';
          Comment(item->head_comment, f.indent);
        }
        if (line_start()) Spaces(f.indent);
        if (map)
          f.at_value = true;
        else
          f.after = true;
        // A key too long or spread over lines to stand alone, or a
        // collection with entries, is written "? key : value", as Go does.
        f.explicit_key = map && item && !IsSimpleKey(*item);
        if (f.explicit_key && IsEmptyNull(*item)) {
          out_ += '?';
          Props(*item, {}, true);
        } else {
          if (f.explicit_key) out_ += "? ";
          if (item) child = InlineOpen(*item, f.indent, map && !f.explicit_key, {}, &ended);
        }
      } else if (f.at_value) {
        out_ += f.explicit_key && !line_start() ? " : " : ": ";
        f.at_value = false;
        f.after = true;
        if (f.i + 1 < count)
          child = InlineOpen(*n.content[f.i + 1], f.indent, false, {}, &ended);
        else
          out_ += "null";
      } else {
        const Node* comment_on = map && f.i + 1 < count ? n.content[f.i + 1].get() : n.content[f.i].get();
        bool last = f.i + step >= count;
        bool collection = comment_on && (comment_on->kind == Kind::kMapping || comment_on->kind == Kind::kSequence);
        bool commented = comment_on && !collection && !comment_on->line_comment.empty();
        // A foot comment (on the key, in a mapping) follows the comma on
        // lines of its own, as Go writes it.
        const Node* foot_on = n.content[f.i].get();
        bool footed = foot_on && !foot_on->foot_comment.empty();
        if (line_start()) {
          // After a collection's own comment.
          if (!last) out_ += footed ? "," : ", ";
        } else {
          if (!last || commented || footed) out_ += ',';
          if (commented) {
            LineComment(comment_on->line_comment);
            out_ += '\n';
          } else if (!last && !footed) {
            out_ += ' ';
          }
        }
        if (footed) {
          if (!line_start()) out_ += '\n';
          Comment(foot_on->foot_comment, f.indent);
        }
        f.i += step;
        f.after = false;
      }
      if (child) {
        int deeper = opt_.indent * ((f.indent + opt_.indent) / opt_.indent);
        stack.push_back(Open{child, deeper, f.indent});
      }
    }
  }
  // A null read from nothing: no text, tag or quotes (an anchor aside).
  static bool IsEmptyNull(const Node& n) {
    bool force_quote = false;
    return n.kind == Kind::kScalar && n.value.empty() && n.ShortTag() == kNullTag &&
           !(n.style & (kSingleQuotedStyle | kDoubleQuotedStyle | kLiteralStyle | kFoldedStyle)) &&
           WrittenTag(n, &force_quote).empty() && !force_quote;
  }

  // Go's writer counts the anchor, the tag as it stands (escapes in the
  // written form aside) and the text, or an alias's name: 128 at most.
  //
  // An empty null key is written as an explicit key with nothing after the
  // "?" (but its anchor): Go writes it '', which reads back as a string,
  // and "null" would read as a repeat of a key "null" beside it.
  static bool IsSimpleKey(const Node& k) {
    if (IsEmptyNull(k)) return false;
    bool force_quote = false;
    size_t length = k.anchor.size() + (WrittenTag(k, &force_quote).empty() ? 0 : ShortTag(k.tag).size());
    switch (k.kind) {
      case Kind::kAlias: return (k.alias && !k.alias->anchor.empty() ? k.alias->anchor.size() : k.value.size()) <= 128;
      case Kind::kScalar:
        if (k.value.find_first_of("\n\r") != std::string::npos) return false;
        length += k.value.size();
        break;
      case Kind::kMapping:
      case Kind::kSequence:
        if (!k.content.empty()) return false;
        break;
      default: return false;
    }
    return length <= 128;
  }

  void Root(const Node& n) {
    if (n.IsBlockCollection()) {
      bool fq;
      std::string tag = WrittenTag(n, &fq, false);
      if (Props(n, tag, false)) {
        LineComment(n.line_comment);
        out_ += '\n';
      }
      Blocks(Block{&n, 0, false});
      return;
    }
    if (!n.head_comment.empty()) Comment(n.head_comment, 0);
    at_root_ = true;
    bool ended = Inline(n, opt_.indent, false);
    at_root_ = false;
    if (!ended) {
      LineComment(n.line_comment);
      out_ += '\n';
    }
    if (!n.foot_comment.empty()) Comment(n.foot_comment, 0);
  }

  // A block collection being written: the entry it is at, and what of the
  // entry comes next.
  struct Block {
    const Node* node;
    int indent;
    bool inline_first;  // the first entry goes on the line already begun ("- ")
    size_t i = 0;
    enum Phase { kEntry, kAfterKey, kAfterValue, kDone } phase = kEntry;
    bool simple = true;  // the current mapping key is written "key:"
  };

  // Writes a block collection and all inside it. The open collections are
  // kept on a stack of their own rather than the call stack: the reader
  // accepts nesting thousands of levels deep.
  void Blocks(Block first) {
    std::vector<Block> stack;
    stack.push_back(first);
    while (!stack.empty()) {
      Block& top = stack.back();
      std::optional<Block> child = top.node->kind == Kind::kMapping ? MappingStep(top) : SequenceStep(top);
      if (top.phase == Block::kDone) stack.pop_back();
      if (child) stack.push_back(*child);
    }
  }

  // A node after "key:" or "-": ends the line it is on and writes what
  // follows on its own lines, but for a block collection only its first
  // line: the collection is returned for Blocks to write. indent is where
  // the node's block content goes.
  std::optional<Block> Value(const Node& n, int indent, int seq_indent, std::string_view extra_comment) {
    if (!n.IsBlockCollection()) {
      bool empty = n.kind == Kind::kScalar && n.value.empty() && n.anchor.empty();
      bool fq;
      // Only an empty plain scalar is written as nothing; an empty block
      // scalar is written quoted and needs its space ("notes: \"\"").
      if (!(empty && WrittenTag(n, &fq).empty() && !fq &&
            !(n.style & (kSingleQuotedStyle | kDoubleQuotedStyle | kLiteralStyle | kFoldedStyle))))
        out_ += ' ';
      if (!Inline(n, indent, false, extra_comment)) {
        LineComment(extra_comment);
        LineComment(n.line_comment);
        out_ += '\n';
      }
      return std::nullopt;
    }
    bool fq;
    std::string tag = WrittenTag(n, &fq, false);
    Props(n, tag, true);
    LineComment(extra_comment);
    LineComment(n.line_comment);
    out_ += '\n';
    return Block{&n, n.kind == Kind::kMapping ? indent : seq_indent, false};
  }

  // Writes a mapping's entries until one holds a block collection, which is
  // returned, or to the end.
  std::optional<Block> MappingStep(Block& b) {
    const Node& map = *b.node;
    size_t count = map.content.size();
    int seq_indent = opt_.indent_sequences ? b.indent + opt_.indent : b.indent;
    for (;;) {
      const Node* value = b.i + 1 < count ? map.content[b.i + 1].get() : nullptr;
      switch (b.phase) {
        case Block::kEntry: {
          if (b.i >= count) {
            b.phase = Block::kDone;
            return std::nullopt;
          }
          const Node& key = *map.content[b.i];
          bool first = b.i == 0;
          if (!key.head_comment.empty()) {
            if (first && b.inline_first) {
              // Right after "- ": the comment opens the item's line.
              WriteInlineHead(key.head_comment, b.indent);
              b.inline_first = false;
            } else {
              Comment(key.head_comment, b.indent);
            }
          }
          if (!(first && b.inline_first)) Spaces(b.indent);
          b.simple = IsSimpleKey(key);
          if (b.simple) {
            Inline(key, b.indent, true);
            out_ += ':';
            b.phase = Block::kAfterValue;
            if (value) {
              if (auto c = Value(*value, b.indent + opt_.indent, seq_indent, key.line_comment)) return c;
            } else {
              LineComment(key.line_comment);
              out_ += '\n';
            }
          } else {
            out_ += '?';
            b.phase = Block::kAfterKey;
            if (auto c = Explicit(key, b.indent + 2)) return c;
          }
          break;
        }
        case Block::kAfterKey: {
          const Node& key = *map.content[b.i];
          std::string_view carried = CarriesLineComment(key) ? std::string_view(key.line_comment) : "";
          Spaces(b.indent);
          out_ += ':';
          b.phase = Block::kAfterValue;
          if (value && !carried.empty()) {
            if (auto c = Value(*value, b.indent + 2, b.indent + 2, carried)) return c;
          } else if (value) {
            if (auto c = Explicit(*value, b.indent + 2)) return c;
          } else {
            LineComment(carried);
            out_ += '\n';
          }
          break;
        }
        case Block::kAfterValue: {
          const Node& key = *map.content[b.i];
          // A comment read between the key and its value: Go writes it
          // under the pair.
          if (value && !value->IsBlockCollection() && !value->head_comment.empty())
            Comment(value->head_comment, b.indent);
          std::string_view foot = key.foot_comment;
          if (foot.empty() && value) foot = value->foot_comment;
          if (!foot.empty()) {
            bool after_comment = out_.size() == comment_end_;
            Comment(foot, b.indent);
            if (b.i + 2 < count)
              BlankLine();
            else if (b.indent > 0 && value && value->IsBlockCollection())
              FootApart(after_comment);
          }
          b.i += 2;
          b.phase = Block::kEntry;
          break;
        }
        case Block::kDone: return std::nullopt;
      }
    }
  }

  // The first line of a head comment after "- ", the rest at indent, then a
  // fresh line at indent.
  void WriteInlineHead(std::string_view comment, int indent) {
    while (!comment.empty() && comment.back() == '\n') comment.remove_suffix(1);
    size_t nl = comment.find('\n');
    std::string_view first = comment.substr(0, nl);
    if (!first.starts_with('#')) out_ += "# ";
    CommentText(first);
    out_ += '\n';
    if (nl != std::string_view::npos) Comment(comment.substr(nl + 1), indent);
  }

  // Writes a sequence's items until one is a block collection, which is
  // returned, or to the end.
  std::optional<Block> SequenceStep(Block& b) {
    const Node& seq = *b.node;
    size_t count = seq.content.size();
    for (;;) {
      if (b.phase == Block::kEntry) {
        if (b.i >= count) {
          b.phase = Block::kDone;
          return std::nullopt;
        }
        const Node& item = *seq.content[b.i];
        if (!(b.i == 0 && b.inline_first)) {
          if (!item.head_comment.empty()) Comment(item.head_comment, b.indent);
          Spaces(b.indent);
        } else if (!item.head_comment.empty()) {
          // Right after the "- " of the item that holds this sequence: the
          // comment opens that line, and this item starts the next.
          WriteInlineHead(item.head_comment, b.indent);
          Spaces(b.indent);
        }
        out_ += '-';
        b.phase = Block::kAfterValue;
        if (auto c = Item(item, b.indent + 2)) return c;
      } else {
        const Node& item = *seq.content[b.i];
        if (!item.foot_comment.empty()) {
          bool after_comment = out_.size() == comment_end_;
          Comment(item.foot_comment, b.indent);
          if (b.i + 1 < count)
            BlankLine();
          else if (b.indent > 0 && item.IsBlockCollection())
            FootApart(after_comment);
        }
        b.i++;
        b.phase = Block::kEntry;
      }
    }
  }

  // A key after "?", or its value after ":": a block collection starts on
  // that line ("? - a", ": b: 1"), as Go writes it, unless a comment has to
  // come first; Go writes that comment after the indicator too, where it
  // reads back as a line comment.
  std::optional<Block> Explicit(const Node& n, int inner) {
    if (CarriesLineComment(n)) {
      // Its line comment goes after the ":" (see MappingStep).
      out_ += ' ';
      return Block{&n, inner, true};
    }
    if (n.IsBlockCollection() && FirstHeadComment(n)) {
      bool fq;
      Props(n, WrittenTag(n, &fq, false), true);
      LineComment(n.line_comment);
      out_ += '\n';
      return Block{&n, inner, false};
    }
    return Item(n, inner);
  }

  // An explicit key that is a block mapping with a line comment: Go
  // writes the comment after the ":" of the value, as for a plain key, and
  // reads it back from there.
  static bool CarriesLineComment(const Node& key) {
    bool fq;
    return key.kind == Kind::kMapping && key.IsBlockCollection() && !key.line_comment.empty() && key.anchor.empty() &&
           WrittenTag(key, &fq).empty() && !FirstHeadComment(key);
  }

  // Whether the first entry written on the line of n's indicator, in n or
  // in collections that open with a collection, has a head comment.
  static bool FirstHeadComment(const Node& n) {
    for (const Node* at = &n; at->IsBlockCollection();) {
      const Node& first = *at->content[0];
      if (!first.head_comment.empty()) return true;
      if (at->kind == Kind::kMapping) return false;
      bool fq;
      if (!first.anchor.empty() || !WrittenTag(first, &fq).empty() || !first.line_comment.empty()) return false;
      at = &first;
    }
    return false;
  }

  std::optional<Block> Item(const Node& item, int inner) {
    if (!item.IsBlockCollection()) return Value(item, inner, inner, {});
    bool fq;
    std::string tag = WrittenTag(item, &fq, false);
    if (Props(item, tag, true) || !item.line_comment.empty()) {
      LineComment(item.line_comment);
      out_ += '\n';
      return Block{&item, inner, false};
    }
    out_ += ' ';
    return Block{&item, inner, true};
  }
};
}  // namespace

std::string DoubleQuoted(std::string_view text) {
  std::string out;
  AppendDoubleQuoted(out, text);
  return out;
}

std::string Write(const Node& node, const WriteOptions& options) {
  std::string out;
  Emitter(out, options).Document(node, true);
  return out;
}

std::string WriteAll(const std::vector<NodePtr>& documents, const WriteOptions& options) {
  // Documents are written without regard to one another, so a long stream
  // is written in parts, runs of whole documents, on threads of their own,
  // and the parts are joined in order as they come. Parts are small and
  // each is freed once joined, so the stream is held only once (the
  // threads reuse the memory of the parts before), which writing it in a
  // few large parts and joining them at the end would not.
  constexpr size_t kDocumentsPerPart = 64;
  constexpr size_t kMostThreads = 4;
  const size_t n = documents.size();
  const size_t parts = (n + kDocumentsPerPart - 1) / kDocumentsPerPart;
  size_t first_written = 0;  // the first document that is not null
  while (first_written < n && !documents[first_written]) first_written++;
  auto write = [&](size_t part, std::string& out) {
    for (size_t i = part * kDocumentsPerPart, end = std::min(n, i + kDocumentsPerPart); i < end; i++) {
      if (!documents[i]) continue;
      if (i != first_written) out += "---\n";
      Emitter(out, options).Document(*documents[i], i == first_written);
    }
  };
  std::string out;
  size_t threads = core::WorkThreads(kMostThreads, n / kDocumentsPerPart);
  if (threads < 2) {
    for (size_t p = 0; p < parts; p++) write(p, out);
    return out;
  }
  core::InOrder<std::string>(
      parts, threads,
      [&](size_t p) {
        std::string text;
        write(p, text);
        return text;
      },
      [&](size_t p, std::string&& text) {
        if (p == 0) {
          // Room for the whole stream at the first part's rate (untouched
          // room costs no memory), so that the text is seldom copied.
          out.reserve(text.size() / std::min(n, kDocumentsPerPart) * n * 5 / 4 + text.size() + 4096);
        }
        out += text;
        return true;
      });
  return out;
}

void Writer::Add(const Node& document) { Add(document, options_); }

void Writer::Add(const Node& document, const WriteOptions& options) {
  if (!first_) out_ += "---\n";
  Emitter(out_, options).Document(document, first_);
  first_ = false;
}

}  // namespace platform::yaml
