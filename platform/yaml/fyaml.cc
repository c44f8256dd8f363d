#include "platform/yaml/fyaml.h"

#include <cstdio>

#include "platform/yaml/input_check.h"
#include "platform/yaml/libyaml.h"

namespace platform::yaml::internal {

FyParser::FyParser(std::string_view text) : text_(text) {
  refused_ = CheckInput(text);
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
  fy_parse_cfg cfg{};
  cfg.flags = fy_parse_cfg_flags(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                                 FYPCF_ALLOW_DUPLICATE_KEYS | FYPCF_DISABLE_DEPTH_LIMIT);
  cfg.diag = diag_;
  parser_ = fy_parser_create(&cfg);
  if (!parser_ || fy_parser_set_string(parser_, text.empty() ? "" : text.data(), text.size()) != 0)
    failed_ = true;
}

FyParser::~FyParser() {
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
  if (!event_ && fy_parser_get_stream_error(parser_)) failed_ = true;
  if (event_ && event_->type == FYET_SCALAR && MisreadBlock(event_->scalar.value)) {
    fy_parser_event_free(parser_, event_);
    event_ = nullptr;
    failed_ = true;
  }
  return event_;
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

bool IsBreak(char c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

}  // namespace

bool FyParser::MisreadBlock(fy_token* token) const {
  fy_scalar_style style = fy_token_scalar_style(token);
  if (style != FYSS_LITERAL && style != FYSS_FOLDED) return false;
  const fy_mark* start = fy_token_start_mark(token);
  const fy_mark* end = fy_token_end_mark(token);
  if (!start || !end || start->input_pos > end->input_pos || end->input_pos > text_.size()) return false;
  std::string_view raw = text_.substr(start->input_pos, end->input_pos - start->input_pos);
  bool at_margin = false;
  for (size_t at = 0; at < raw.size();) {
    size_t eol = raw.find('\n', at);
    std::string_view line = raw.substr(at, eol == std::string_view::npos ? raw.npos : eol - at);
    if (at_margin && line.starts_with(' ')) return true;
    if (!at_margin && line.find_first_not_of(" \r") != std::string_view::npos) {
      if (line.starts_with(' ')) return false;  // the usual shape: indented text
      at_margin = true;
    }
    if (eol == std::string_view::npos) break;
    at = eol + 1;
  }
  return false;
}

std::string FyParser::ScalarValue(fy_token* token) const {
  if (token && fy_token_scalar_style(token) == FYSS_SINGLE_QUOTED) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    // The marks hold the text between the quotes.
    if (start && end && start->input_pos <= end->input_pos && end->input_pos <= text_.size()) {
      std::string_view raw = text_.substr(start->input_pos, end->input_pos - start->input_pos);
      if (raw.find("''''") != std::string_view::npos) return UnquoteSingle(raw);
    }
  }
  return std::string(TokenText(token));
}

std::string_view TokenText(fy_token* token) {
  if (!token) return {};
  size_t len = 0;
  const char* s = fy_token_get_text(token, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

}  // namespace platform::yaml::internal
