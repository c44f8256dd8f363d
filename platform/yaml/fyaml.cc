#include "platform/yaml/fyaml.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/core/quote.h"
#include "platform/yaml/input_check.h"
#include "platform/yaml/libyaml.h"

namespace platform::yaml::internal {

namespace {

// A block scalar that is read as a plain one in its place ("x" for its
// indicator): a comment right after its header (">#c", which libyaml and Go
// take for one) would be that plain scalar's text, and a ':' and a tab in it
// crash libfyaml. Blanks instead: comments are read from the text itself.
void BlankCommentAfterHeader(std::string& text, size_t indicator) {
  size_t k = indicator + 1;
  while (k < text.size() && (text[k] == '+' || text[k] == '-' || (text[k] >= '1' && text[k] <= '9'))) ++k;
  if (k < text.size() && text[k] == '#')
    for (; k < text.size() && text[k] != '\n' && text[k] != '\r'; ++k) text[k] = ' ';
}

}  // namespace

FyParser::FyParser(std::string_view text, bool check_later) : text_(text) {
  // libyaml and Go end lines at NEL too, as YAML 1.1 does; libfyaml reading
  // YAML 1.2 takes it for text, and reading YAML 1.1 miscounts the two bytes
  // it takes in places (beside an escaped blank, in folded text). Both
  // readers see a copy with a CR and line feed in its place: one line break
  // of the same length, which means what the NEL means to Go everywhere.
  if (size_t at = text.find("\xC2\x85"); at != std::string_view::npos) {
    lines_ = std::string(text);
    for (; at != std::string_view::npos; at = text.find("\xC2\x85", at + 2)) {
      lines_[at] = '\r';
      lines_[at + 1] = '\n';
    }
    text_ = lines_;
  }
  std::vector<size_t> tabs, headers;
  std::vector<BlockStandIn> blocks;
  refused_ = check_later ? StartCheck(text_, &tabs, &check_, &headers, &blocks)
                         : CheckInput(text_, &tabs, &headers, &blocks);
  if (refused_) {
    failed_ = true;
    return;
  }
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  dcfg.user = &message_;
  dcfg.level = FYET_ERROR;
  dcfg.colorize = false;
  dcfg.show_source = false;
  dcfg.show_position = false;
  dcfg.show_type = false;
  dcfg.show_module = false;
  dcfg.output_fn = [](fy_diag*, void* user, const char* buf, size_t len) {
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) message->assign(buf, len);
  };
  diag_ = fy_diag_create(&dcfg);
  collect_ = check_ != nullptr;
  if (diag_ && collect_) fy_diag_set_collect_errors(diag_, true);
  // A lone CR ends a line, in libyaml and Go as in YAML; libfyaml takes it
  // so too, but miscounts folded text next to one (it drops line feeds, or
  // hands back bytes from beyond the scalar), so it reads a copy with a line
  // feed there, which means the same.
  for (size_t at = text_.find('\r'); at != std::string_view::npos; at = text_.find('\r', at + 1)) {
    if (at + 1 < text_.size() && text_[at + 1] == '\n') continue;
    if (mended_.empty()) mended_ = std::string(text_);
    mended_[at] = '\n';
  }
  // Tabs before a block scalar's indicator, or ending a line of a quoted
  // scalar, read as the spaces they mean; a comment right after a header
  // is blanks (first: the property lines are found on what is left), and
  // so are "%YAML 1.1" directives.
  for (size_t at : tabs) {
    if (mended_.empty()) mended_ = std::string(text_);
    mended_[at] = ' ';
  }
  MendPropertyLines();
  // A header alone on its line right of the text moves left to the text's
  // column, blanks behind it: its place on the line means nothing.
  for (size_t at : headers) {
    size_t column = TextColumnLeftOfHeader(text_, at);
    if (column == std::string_view::npos || (!mended_.empty() && mended_[at - 1] == '\n')) continue;
    if (mended_.empty()) mended_ = std::string(text_);
    size_t end = at + 1;
    while (end < text_.size() && (text_[end] == '+' || text_[end] == '-' || (text_[end] >= '1' && text_[end] <= '9')))
      ++end;
    size_t to = text_.find_last_of("\n\r", at) + 1 + column;  // npos + 1 is 0 on the first line
    for (size_t k = to; k < end; ++k) mended_[k] = k - to < end - at ? text_[at + (k - to)] : ' ';
  }
  // A block scalar libfyaml would misread (its properties leading their
  // line, or its indicator alone on a line below them) becomes a plain
  // scalar there, its indicator a letter and its text blanks (line breaks
  // kept, so lines keep their numbers); its value is libyaml's.
  for (BlockStandIn& b : blocks) {
    if (mended_.empty()) mended_ = std::string(text_);
    mended_[b.indicator] = 'x';
    if (b.plain) {
      AddStandIn(StandInScalar{b.indicator, FYSS_PLAIN, std::move(b.value)});
      continue;
    }
    BlankCommentAfterHeader(mended_, b.indicator);
    for (size_t k = b.body; k < b.end && k < mended_.size(); ++k)
      if (mended_[k] != '\n' && mended_[k] != '\r') mended_[k] = ' ';
    AddStandIn(StandInScalar{b.indicator, b.folded ? FYSS_FOLDED : FYSS_LITERAL, std::move(b.value), b.body, b.end});
  }
  Open(false);
}

void FyParser::MendPropertyLines() {
  // Lines as libfyaml will see them (a lone CR is a line feed there).
  std::string_view text = mended_.empty() ? text_ : std::string_view(mended_);
  bool root = true;  // no content of the document yet
  for (size_t at = 0; at < text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(at, eol - at);
    size_t first = line.find_first_not_of(" \t\r");
    bool content = first != std::string_view::npos && line[first] != '#' && !(first == 0 && line[0] == '%');
    bool marker = IsMarker(line, "---") || IsMarker(line, "...");
    // At the margin with properties ("!!binary |"), or indented (" >"),
    // where libfyaml takes the indentation for the text's own and loses
    // the end of a more indented line, or reads past the scalar.
    bool candidate = root && content && !marker &&
                     (line[first] == '!' || line[first] == '&' ||
                      (first > 0 && (line[first] == '|' || line[first] == '>')));
    if (marker) {
      root = line.find_first_not_of(" \t\r", 3) == std::string_view::npos || line[line.find_first_not_of(" \t\r", 3)] == '#';
    } else if (content) {
      root = false;
    }
    if (candidate) {
      // Properties (tags and anchors, each ended by a blank), then a block
      // scalar's indicator after a blank and its header, then nothing or a
      // comment.
      size_t i = first;
      while (i < line.size() && (line[i] == '!' || line[i] == '&')) {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      }
      if (i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t') && i < line.size() &&
          (line[i] == '|' || line[i] == '>')) {
        size_t j = i + 1;
        while (j < line.size() && (line[j] == '-' || line[j] == '+' || (line[j] >= '1' && line[j] <= '9'))) ++j;
        size_t k = j;
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == '\r')) ++k;
        if (k == line.size() || (line[k] == '#' && k > j)) {
          if (mended_.empty()) mended_ = std::string(text_);
          mended_[at + i - 1] = '\n';
        }
      }
    }
    at = eol + 1;
  }
}

void FyParser::Open(bool sloppy) {
  fy_parse_cfg cfg{};
  unsigned flags = FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                   FYPCF_ALLOW_DUPLICATE_KEYS | FYPCF_DISABLE_DEPTH_LIMIT;
  if (sloppy) flags |= FYPCF_SLOPPY_FLOW_INDENTATION;
  cfg.flags = fy_parse_cfg_flags(flags);
  cfg.diag = diag_;
  parser_ = fy_parser_create(&cfg);
  std::string_view input = mended_.empty() ? text_ : std::string_view(mended_);
  if (!parser_ || fy_parser_set_string(parser_, input.empty() ? "" : input.data(), input.size()) != 0)
    failed_ = true;
}

bool FyParser::Reopen(bool sloppy) {
  if (event_) {
    fy_parser_event_free(parser_, event_);
    event_ = nullptr;
  }
  // Collected errors hold on to the parser's input: let go of them first.
  if (collect_) fy_diag_set_collect_errors(diag_, false);
  fy_parser_destroy(parser_);
  parser_ = nullptr;
  if (collect_) fy_diag_set_collect_errors(diag_, true);
  message_.clear();
  sloppy_ = sloppy;
  Open(sloppy);
  if (failed_) return false;
  // The events handed out already come again; they are skipped.
  for (size_t i = 0; i < delivered_; ++i) {
    fy_event* e = fy_parser_parse(parser_);
    if (!e) return false;
    fy_parser_event_free(parser_, e);
  }
  return true;
}

FyParser::~FyParser() {
  if (collect_) fy_diag_set_collect_errors(diag_, false);
  if (parser_) {
    if (event_) fy_parser_event_free(parser_, event_);
    fy_parser_destroy(parser_);
  }
  if (diag_) fy_diag_unref(diag_);
}

fy_event* FyParser::Next() {
  if (event_) {
    fy_parser_event_free(parser_, event_);
    event_ = nullptr;
  }
  if (failed_) return nullptr;
  event_ = fy_parser_parse(parser_);
  if (!event_ && fy_parser_get_stream_error(parser_)) {
    // Text libyaml refuses is refused for libyaml's reason.
    if (check_ && Verdict()) return nullptr;
    // libfyaml holds the lines of a flow collection to the indentation of
    // the block around it, where libyaml (and Go) read them wherever they
    // stand: libyaml has accepted the whole text (CheckInput), so it is read
    // again without that rule.
    if (!sloppy_ && Reopen(true)) event_ = fy_parser_parse(parser_);
    if (!event_ && fy_parser_get_stream_error(parser_)) {
      failed_ = true;
      if (collect_ && message_.empty()) TakeCollected();
    }
  }
  if (event_) event_ = StandIn(event_);
  if (event_) ++delivered_;
  return event_;
}

namespace {

bool IsBreak(char c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The indicator of a block scalar's header on a line ("k: |-  # note"):
// first or after a blank, then chomping and indentation, then blanks or a
// comment.
size_t HeaderIndicator(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if ((line[i] != '|' && line[i] != '>') || (i > 0 && !IsBlank(line[i - 1]))) continue;
    size_t j = i + 1;
    while (j < line.size() && (line[j] == '+' || line[j] == '-' || (line[j] >= '1' && line[j] <= '9'))) ++j;
    size_t k = j;
    while (k < line.size() && (IsBlank(line[k]) || line[k] == '\r')) ++k;
    if (k == line.size() || (line[k] == '#' && k > j)) return i;
  }
  return std::string_view::npos;
}

// The offset of the indicator of a block scalar whose text, [body, end),
// starts with a line no more indented than the node that holds the
// scalar: libfyaml takes such lines for its text, where libyaml and Go end
// the scalar before them, empty ("k: |" and then "j: 1" under it, "- |"
// and then "- b" in a nested sequence). npos for any other.
size_t MisreadEmptyBlock(std::string_view text, size_t body, size_t end) {
  if (body == 0 || body > end || end > text.size() || text[body - 1] != '\n') return std::string_view::npos;
  size_t last = text.find_last_not_of(" \t\r\n", body - 1);
  if (last == std::string_view::npos) return std::string_view::npos;
  size_t begin = text.rfind('\n', last);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  std::string_view line = text.substr(begin, last + 1 - begin);
  size_t indicator = HeaderIndicator(line);
  if (indicator == std::string_view::npos) return std::string_view::npos;
  std::string_view header = line.substr(indicator + 1);
  if (header.substr(0, header.find_first_of(" \t#")).find_first_of("123456789") != std::string_view::npos)
    return std::string_view::npos;  // an explicit indentation libfyaml keeps to
  // The holder: the key on the line, else the last "- " or "? ".
  size_t i = line.find_first_not_of(' ');
  size_t entry = std::string_view::npos;
  while (i + 1 < indicator && (line[i] == '-' || line[i] == '?') && IsBlank(line[i + 1])) {
    entry = i;
    i = line.find_first_not_of(" \t", i + 1);
  }
  // The scalar's own tag and anchor before the indicator hold no key, even
  // with a ':' in them ("? !: |").
  size_t props = indicator;
  for (;;) {
    size_t e = props;
    while (e > i && IsBlank(line[e - 1])) --e;
    size_t b = e;
    while (b > i && !IsBlank(line[b - 1])) --b;
    if (b == e || (line[b] != '!' && line[b] != '&')) break;
    props = b;
  }
  size_t holder = std::string_view::npos;
  std::string_view before = line.substr(i, props - i);
  if (before.find(": ") != std::string_view::npos || before.find(":\t") != std::string_view::npos) {
    holder = i;
  } else if (entry != std::string_view::npos && i == indicator) {
    holder = entry;
  }
  if (holder == std::string_view::npos) return std::string_view::npos;
  for (size_t at = body; at < end;) {
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos || eol > end) eol = end;
    std::string_view l = text.substr(at, eol - at);
    size_t sp = l.find_first_not_of(" \t\r");
    if (sp != std::string_view::npos) {
      return l.find_first_not_of(' ') <= holder ? begin + indicator : std::string_view::npos;
    }
    at = eol + 1;
  }
  return std::string_view::npos;
}

}  // namespace

fy_event* FyParser::StandIn(fy_event* e) {
  if (e->type != FYET_SCALAR) return e;
  fy_token* token = e->scalar.value;
  fy_scalar_style style = fy_token_scalar_style(token);
  if (style != FYSS_LITERAL && style != FYSS_FOLDED) return e;
  const fy_mark* start = fy_token_start_mark(token);
  const fy_mark* end = fy_token_end_mark(token);
  if (!start || !end) return e;
  std::string_view text = mended_.empty() ? text_ : std::string_view(mended_);
  size_t at = MisreadEmptyBlock(text, start->input_pos, end->input_pos);
  if (at == std::string_view::npos) return e;
  // Empty, but for the line breaks of empty lines under a header that
  // keeps them ("|+").
  StandInScalar in{at, style, {}};
  size_t eol = text.find('\n', at);
  std::string_view header = text.substr(at + 1, eol - at - 1);
  if (header.substr(0, header.find_first_of(" \t#")).find('+') != std::string_view::npos) {
    size_t next = text.find_first_not_of(" \t\r\n", eol);
    size_t line = text.rfind('\n', next);
    for (size_t k = eol + 1; k <= line && line != std::string_view::npos; ++k)
      if (text[k] == '\n') in.value.push_back('\n');
  }
  if (mended_.empty()) mended_ = std::string(text_);
  mended_[at] = 'x';  // a plain scalar, with what follows the indicator
  BlankCommentAfterHeader(mended_, at);
  AddStandIn(std::move(in));
  if (!Reopen(sloppy_)) {
    failed_ = true;
    return nullptr;
  }
  fy_event* again = fy_parser_parse(parser_);
  event_ = again;
  if (!again) failed_ = true;
  return again;
}

const FyParser::StandInScalar* FyParser::StandInAt(fy_token* token) const {
  if (stand_ins_.empty() || !token) return nullptr;
  const fy_mark* start = fy_token_start_mark(token);
  if (!start) return nullptr;
  auto in = std::lower_bound(stand_ins_.begin(), stand_ins_.end(), start->input_pos,
                             [](const StandInScalar& s, size_t at) { return s.at < at; });
  return in != stand_ins_.end() && in->at == start->input_pos ? &*in : nullptr;
}

void FyParser::AddStandIn(StandInScalar in) {
  auto at = std::lower_bound(stand_ins_.begin(), stand_ins_.end(), in.at,
                             [](const StandInScalar& s, size_t offset) { return s.at < offset; });
  stand_ins_.insert(at, std::move(in));
}

fy_scalar_style FyParser::ScalarStyle(fy_token* token) const {
  if (const StandInScalar* in = StandInAt(token)) return in->style;
  return fy_token_scalar_style(token);
}

bool FyParser::StandInText(fy_token* token, size_t* body, size_t* end) const {
  const StandInScalar* in = StandInAt(token);
  if (!in || in->body == std::string_view::npos) return false;
  *body = in->body;
  *end = in->end;
  return true;
}

void FyParser::TakeCollected() {
  if (!message_.empty()) return;
  void* at = nullptr;
  while (fy_diag_error* e = fy_diag_errors_iterate(diag_, &at)) {
    if (e->type < FYET_ERROR || !e->msg) continue;
    message_ = "<input>:" + std::to_string(e->line) + ":" + std::to_string(e->column) + ": error: " + e->msg;
    return;
  }
}

core::Error FyParser::Verdict() {
  if (check_) {
    core::Error err = check_->Wait();
    check_.reset();
    if (err) {
      refused_ = err;
      failed_ = true;
    }
  }
  return refused_;
}

core::Error FyParser::Failure() const {
  if (refused_) return refused_;
  // libyaml words the common faults the way Go users know them; ask it
  // first and fall back on libfyaml's words for what only it refuses.
  {
    internal::Parser p(text_);
    Event ev;
    for (;;) {
      ev.Reset();
      if (!p.Next(&ev.e)) return p.Failure();
      if (ev.e.type == YAML_STREAM_END_EVENT) break;
    }
  }
  // libfyaml says "<input>:LINE:COLUMN: error: message".
  std::string_view msg = message_;
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.remove_suffix(1);
  std::string out = "yaml: ";
  size_t at = msg.find(": error: ");
  if (at != std::string_view::npos) {
    std::string_view where = msg.substr(0, at);
    msg.remove_prefix(at + 9);
    size_t c2 = where.rfind(':');
    size_t c1 = c2 == std::string_view::npos ? c2 : where.rfind(':', c2 - 1);
    if (c1 != std::string_view::npos) out += "line " + std::string(where.substr(c1 + 1, c2 - c1 - 1)) + ": ";
  }
  out += msg.empty() ? std::string_view("invalid YAML") : msg;
  return core::New(std::move(out));
}

namespace {

// The value of a single-quoted scalar from the text between its quotes:
// '' is one quote; a line break and the blanks around it fold into a space,
// or into n-1 line feeds for n breaks in a row.
std::string UnquoteSingle(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') {
      out.push_back('\'');
      i += 2;
    } else if (IsBlank(c)) {
      size_t j = i;
      while (j < raw.size() && IsBlank(raw[j])) ++j;
      if (j == raw.size() || !IsBreak(raw[j])) out.append(raw.substr(i, j - i));
      i = j;
    } else if (IsBreak(c)) {
      size_t breaks = 0;
      while (i < raw.size() && IsBreak(raw[i])) {
        i += raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        ++breaks;
        while (i < raw.size() && IsBlank(raw[i])) ++i;
      }
      if (breaks == 1) {
        out.push_back(' ');
      } else {
        out.append(breaks - 1, '\n');
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// Appends the line breaks and blanks at raw[i] as flow scalars fold them
// (one break gives a space, n breaks n-1 line feeds; after an escaped break
// every break is a line feed) and returns the position after them.
size_t Fold(std::string& out, std::string_view raw, size_t i, bool escaped_break) {
  size_t breaks = escaped_break ? 1 : 0;
  while (i < raw.size() && IsBreak(raw[i])) {
    i += raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
    ++breaks;
    while (i < raw.size() && IsBlank(raw[i])) ++i;
  }
  if (breaks == 1 && !escaped_break) {
    out.push_back(' ');
  } else if (breaks > 1) {
    out.append(breaks - 1, '\n');
  }
  return i;
}

// The value of a double-quoted scalar from the text between its quotes, or
// nothing for an escape this does not know (libfyaml's text is used then).
std::optional<std::string> UnquoteDouble(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (IsBlank(c)) {
      size_t j = i;
      while (j < raw.size() && IsBlank(raw[j])) ++j;
      if (j == raw.size() || !IsBreak(raw[j])) out.append(raw.substr(i, j - i));
      i = j;
      continue;
    }
    if (IsBreak(c)) {
      i = Fold(out, raw, i, false);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= raw.size()) return std::nullopt;
    char e = raw[i + 1];
    i += 2;
    int hex = 0;
    switch (e) {
      case '0': out.push_back('\0'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': case '\t': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case 'e': out.push_back('\x1b'); break;
      case ' ': case '"': case '/': case '\\': case '\'': out.push_back(e); break;
      case 'N': core::AppendRune(out, 0x85); break;
      case '_': core::AppendRune(out, 0xA0); break;
      case 'L': core::AppendRune(out, 0x2028); break;
      case 'P': core::AppendRune(out, 0x2029); break;
      case 'x': hex = 2; break;
      case 'u': hex = 4; break;
      case 'U': hex = 8; break;
      case '\n': case '\r': {
        i -= 1;
        i += raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        while (i < raw.size() && IsBlank(raw[i])) ++i;
        i = Fold(out, raw, i, true);
        break;
      }
      default: return std::nullopt;
    }
    if (hex > 0) {
      if (i + hex > raw.size()) return std::nullopt;
      char32_t r = 0;
      for (int k = 0; k < hex; ++k) {
        char d = raw[i + k];
        int v = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        if (v < 0) return std::nullopt;
        r = r * 16 + static_cast<char32_t>(v);
      }
      i += hex;
      // A code point, \xFF included, as libyaml and Go take it.
      if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return std::nullopt;
      core::AppendRune(out, r);
    }
  }
  return out;
}

struct BlockLine {
  std::string_view text;  // after the indentation
  bool empty = false;
  bool spaced = false;  // more indented: starts with a blank
};

// The value of a folded block scalar from its header (the text after ">")
// and its body, given the indentation of the node that holds it (-1 at the
// top level); nothing when the text is not as expected.
std::optional<std::string> FoldBlock(std::string_view header, std::string_view body, int parent,
                                     bool literal = false) {
  char chomp = 'c';
  int digit = 0;
  for (char c : header) {
    if (c == '-' || c == '+') chomp = c;
    else if (c >= '1' && c <= '9') digit = c - '0';
    else if (c == ' ' || c == '\t' || c == '\r') break;
    else if (c == '#') break;
    else return std::nullopt;
  }
  std::vector<std::string_view> raw;
  for (size_t at = 0; at < body.size();) {
    size_t eol = body.find('\n', at);
    if (eol == std::string_view::npos) eol = body.size();
    std::string_view line = body.substr(at, eol - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    raw.push_back(line);
    at = eol + 1;
  }
  bool last_break = body.ends_with('\n');
  size_t indent = 0;
  if (digit > 0) {
    indent = size_t(std::max(parent, 0) + digit);
    if (parent < 0) indent = size_t(digit);
  } else {
    for (std::string_view line : raw) {
      size_t sp = line.find_first_not_of(' ');
      if (sp == std::string_view::npos) continue;
      indent = sp;
      break;
    }
  }
  std::vector<BlockLine> lines;
  for (std::string_view line : raw) {
    BlockLine l;
    size_t sp = line.find_first_not_of(' ');
    if (sp == std::string_view::npos || (sp >= line.size())) {
      if (line.size() <= indent) {
        l.empty = true;
      } else {
        l.text = line.substr(indent);
        l.spaced = true;
      }
    } else {
      if (sp < indent) return std::nullopt;
      l.text = line.substr(indent);
      l.spaced = l.text[0] == ' ' || l.text[0] == '\t';
    }
    lines.push_back(l);
  }
  // Without text and an indentation indicator, the indentation is that of
  // the longest of the lines (libyaml's and Go's reading), so a line of only
  // spaces is empty however long: the value is no more than the line breaks
  // a "+" keeps, one for each that ends a line.
  if (digit == 0 && std::all_of(raw.begin(), raw.end(), [](std::string_view l) {
        return l.find_first_not_of(' ') == std::string_view::npos;
      }))
    return chomp == '+' ? std::string(size_t(std::count(body.begin(), body.end(), '\n')), '\n') : std::string();
  std::string out;
  size_t i = 0;
  while (i < lines.size() && lines[i].empty) {
    out.push_back('\n');
    ++i;
  }
  if (i == lines.size()) {
    // No text: only the chomping of the breaks.
    if (chomp == '+') out.assign(lines.size() + (last_break && lines.empty() ? 1 : 0), '\n');
    else out.clear();
    return out;
  }
  size_t prev = i;
  out.append(lines[i].text);
  for (size_t j = i + 1; j < lines.size();) {
    size_t k = j;
    while (k < lines.size() && lines[k].empty) ++k;
    if (k == lines.size()) break;
    size_t empties = k - j;
    bool spaced = lines[prev].spaced || lines[k].spaced;
    if (literal) {
      out.append(empties + 1, '\n');
    } else if (!spaced && empties == 0) {
      out.push_back(' ');
    } else {
      out.append(spaced ? empties + 1 : empties, '\n');
    }
    out.append(lines[k].text);
    prev = k;
    j = k + 1;
  }
  size_t trailing = lines.size() - 1 - prev;
  bool has_break = prev + 1 < lines.size() || last_break;
  if (chomp == 'c' && has_break) out.push_back('\n');
  if (chomp == '+') out.append((has_break ? 1 : 0) + trailing, '\n');
  return out;
}

// The header (the text after the indicator) of a block scalar whose text
// starts at body, when the indicator stands first on the line before, with
// no indentation digit, and the text is no more indented than the indicator
// ("k:\n >\n x\n  y"): libfyaml then loses the end of a more indented line,
// or reads past the scalar.
std::optional<std::string_view> OwnLineHeader(std::string_view text, size_t body) {
  if (body == 0 || text[body - 1] != '\n') return std::nullopt;
  size_t e = body - 1;
  if (e > 0 && text[e - 1] == '\r') --e;
  size_t b = e == 0 ? std::string_view::npos : text.rfind('\n', e - 1);
  b = b == std::string_view::npos ? 0 : b + 1;
  std::string_view line = text.substr(b, e - b);
  size_t column = line.find_first_not_of(' ');
  if (column == std::string_view::npos || (line[column] != '|' && line[column] != '>')) return std::nullopt;
  std::string_view header = line.substr(column + 1);
  if (header.substr(0, header.find_first_of(" \t#")).find_first_of("123456789") != std::string_view::npos)
    return std::nullopt;
  for (size_t at = body; at < text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view l = text.substr(at, eol - at);
    size_t sp = l.find_first_not_of(" \r");
    if (sp != std::string_view::npos) {
      if (sp > column) return std::nullopt;
      return header;
    }
    at = eol + 1;
  }
  return std::nullopt;
}

// Whether a folded block body has an empty line followed by a line more
// indented than the least indented one: libfyaml then loses a line feed and
// ends the value with a stray byte.
bool EmptyBeforeSpaced(std::string_view body) {
  size_t least = std::string_view::npos;
  for (size_t at = 0; at < body.size();) {
    size_t eol = body.find('\n', at);
    if (eol == std::string_view::npos) eol = body.size();
    size_t sp = body.substr(at, eol - at).find_first_not_of(" \r");
    if (sp != std::string_view::npos) least = std::min(least, sp);
    at = eol + 1;
  }
  bool after_empty = false;
  for (size_t at = 0; at < body.size();) {
    size_t eol = body.find('\n', at);
    if (eol == std::string_view::npos) eol = body.size();
    std::string_view line = body.substr(at, eol - at);
    size_t sp = line.find_first_not_of(" \r");
    if (sp == std::string_view::npos) {
      after_empty = true;
    } else {
      if (after_empty && (sp > least || line[sp] == '\t')) return true;
      after_empty = false;
    }
    at = eol + 1;
  }
  return false;
}

// Whether a double-quoted scalar runs over several lines and has an escaped
// blank ("\\ " or a backslash and a tab) or an escaped line break: libfyaml
// may then read past its end (after an escaped break and empty lines, it
// drops the text that follows and hands back bytes from beyond it).
bool EscapedBlankOverLines(std::string_view raw) {
  if (raw.find_first_of("\n\r") == std::string_view::npos) return false;
  for (size_t at = raw.find('\\'); at != std::string_view::npos; at = raw.find('\\', at + 2)) {
    if (at + 1 >= raw.size()) return false;
    char c = raw[at + 1];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

// Whether the header of the block scalar whose text starts at body (on the
// line before it: the indicator and its header, then blanks or a comment)
// has the keep chomping indicator "+".
bool KeepsBreaks(std::string_view text, size_t body) {
  size_t e = text.find_last_not_of(" \t\r\n", body - 1);
  if (e == std::string_view::npos) return false;
  size_t b = text.find_last_of("\r\n", e);
  b = b == std::string_view::npos ? 0 : b + 1;
  std::string_view line = text.substr(b, e + 1 - b);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '|' && line[i] != '>') continue;
    size_t j = i + 1;
    while (j < line.size() && (line[j] == '+' || line[j] == '-' || (line[j] >= '1' && line[j] <= '9'))) ++j;
    size_t k = j;
    while (k < line.size() && IsBlank(line[k])) ++k;
    if (k == line.size() || (line[k] == '#' && k > j)) return line.substr(i, j - i).find('+') != std::string_view::npos;
  }
  return false;
}

}  // namespace

std::string FyParser::ScalarValue(fy_token* token) const {
  if (const StandInScalar* in = StandInAt(token)) return in->value;
  // The text as libfyaml read it, where its marks point.
  std::string_view text = mended_.empty() ? text_ : std::string_view(mended_);
  if (token && fy_token_scalar_style(token) == FYSS_SINGLE_QUOTED) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    // The marks hold the text between the quotes.
    if (start && end && start->input_pos <= end->input_pos && end->input_pos <= text.size()) {
      std::string_view raw = text.substr(start->input_pos, end->input_pos - start->input_pos);
      if (raw.find("''''") != std::string_view::npos) return UnquoteSingle(raw);
    }
  }
  if (token && (fy_token_scalar_style(token) == FYSS_LITERAL || fy_token_scalar_style(token) == FYSS_FOLDED)) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start && end && start->input_pos <= end->input_pos && end->input_pos <= text.size()) {
      if (auto header = OwnLineHeader(text, start->input_pos)) {
        std::string_view body = text.substr(start->input_pos, end->input_pos - start->input_pos);
        // Without an indentation digit, the holder's indentation is not needed.
        bool literal = fy_token_scalar_style(token) == FYSS_LITERAL;
        if (auto value = FoldBlock(*header, body, -1, literal)) return *value;
      }
    }
  }
  if (token && fy_token_scalar_style(token) == FYSS_FOLDED) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start && end && start->input_pos <= end->input_pos && end->input_pos <= text.size() &&
        start->input_pos > 0) {
      std::string_view body = text.substr(start->input_pos, end->input_pos - start->input_pos);
      if (EmptyBeforeSpaced(body)) {
        // The header is on the line before the body: its ">" and what
        // follows, and the indentation of the node holding the scalar.
        size_t line_end = start->input_pos - 1;
        if (line_end > 0 && text[line_end - 1] == '\r') --line_end;
        size_t line_begin = text.rfind('\n', line_end - 1);
        line_begin = line_begin == std::string_view::npos ? 0 : line_begin + 1;
        std::string_view line = text.substr(line_begin, line_end - line_begin);
        // Not a ">" in a comment after it.
        size_t gt = HeaderIndicator(line);
        if (gt != std::string_view::npos && line[gt] == '>') {
          std::string_view header = line.substr(gt + 1);
          size_t hash = header.find('#');
          if (hash != std::string_view::npos) header = header.substr(0, hash);
          // The holder: a key on the line, else the last "- ", else the top.
          int parent = -1;
          size_t i = line.find_first_not_of(' ');
          if (line.starts_with("---")) {
            parent = -1;
          } else if (i != std::string_view::npos && i < gt) {
            size_t dash = std::string_view::npos;
            while (i + 1 < gt && line[i] == '-' && (line[i + 1] == ' ' || line[i + 1] == '\t')) {
              dash = i;
              i = line.find_first_not_of(" \t", i + 1);
            }
            if (i < gt && line.substr(i, gt - i).find(':') != std::string_view::npos) parent = int(i);
            else if (dash != std::string_view::npos) parent = int(dash);
            else parent = int(line.find_first_not_of(' ')) == int(gt) ? -1 : int(line.find_first_not_of(' '));
          }
          if (auto value = FoldBlock(header, body, parent)) return *value;
        }
      }
    }
  }
  if (token && fy_token_scalar_style(token) == FYSS_DOUBLE_QUOTED) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start && end && start->input_pos <= end->input_pos && end->input_pos <= text.size()) {
      std::string_view raw = text.substr(start->input_pos, end->input_pos - start->input_pos);
      // The escape "\'", which Go knows, libfyaml read as "\ " in its copy:
      // the value is the text's own.
      if (!mended_.empty() && raw.find("\\ ") != std::string_view::npos) {
        std::string_view own = text_.substr(start->input_pos, end->input_pos - start->input_pos);
        if (own.find("\\'") != std::string_view::npos)
          if (auto value = UnquoteDouble(own)) return *value;
      }
      if (EscapedBlankOverLines(raw)) {
        if (auto value = UnquoteDouble(raw)) return *value;
      }
    }
  }
  std::string value(TokenText(token));
  if (token && (fy_token_scalar_style(token) == FYSS_LITERAL || fy_token_scalar_style(token) == FYSS_FOLDED) &&
      value.ends_with('\n')) {
    // A block scalar whose last line of text ends the input, with no line
    // break after it: libfyaml keeps a line feed there, where libyaml and Go
    // have none to keep, unless the header asks to keep ("+") what there is.
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start && end && start->input_pos > 0 && start->input_pos <= end->input_pos && end->input_pos <= text.size()) {
      std::string_view body = text.substr(start->input_pos, end->input_pos - start->input_pos);
      size_t nl = body.find_last_of("\n\r");
      std::string_view last = body.substr(nl == std::string_view::npos ? 0 : nl + 1);
      bool text_last = !last.empty() && last.find_first_not_of(' ') != std::string_view::npos;
      if (text_last && !KeepsBreaks(text, start->input_pos)) value.pop_back();
    }
  }
  return value;
}

std::string_view TokenText(fy_token* token) {
  if (!token) return {};
  size_t len = 0;
  const char* s = fy_token_get_text(token, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

}  // namespace platform::yaml::internal
