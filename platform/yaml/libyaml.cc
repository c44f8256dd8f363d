/*
 * Drives libyaml's pull parser over one in-memory text and indexes where its lines start. A parser
 * is open from construction on; Next pulls events until one fails, and Failure then words the
 * error from the marks left in the parser. Positions needs no parser.
 */
#include "platform/yaml/libyaml.h"

#include <algorithm>
#include <cstring>

namespace platform::yaml::internal {

namespace {

void Open(yaml_parser_t* parser, std::string_view text) {
  yaml_parser_initialize(parser);
  // libyaml wants some buffer, even for no text.
  const char* data = text.data() ? text.data() : "";
  // libyaml keeps this pointer and copies nothing, so the text must last until the next Reset or
  // the parser's end.
  yaml_parser_set_input_string(parser, reinterpret_cast<const unsigned char*>(data), text.size());
  yaml_parser_set_encoding(parser, YAML_UTF8_ENCODING);
}

}  // namespace

Parser::Parser() { Open(&parser_, {}); }

Parser::Parser(std::string_view text) { Open(&parser_, text); }

void Parser::Reset(std::string_view text) {
  // A libyaml parser takes its input only once, so a new text needs a new parser.
  yaml_parser_delete(&parser_);
  Open(&parser_, text);
}

Parser::~Parser() { yaml_parser_delete(&parser_); }

bool Parser::Next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) != 0; }

core::Error GoError(size_t context_line, size_t problem_line, bool scanner, std::string_view problem) {
  size_t line = context_line != 0 ? context_line : problem_line;
  if (line != 0 && scanner) line++;
  std::string msg = "yaml: ";
  if (line != 0) msg += "line " + std::to_string(line) + ": ";
  msg += problem;
  return core::New(std::move(msg));
}

core::Error Parser::Failure() const {
  return GoError(parser_.context_mark.line, parser_.problem_mark.line, parser_.error == YAML_SCANNER_ERROR,
                 parser_.problem ? parser_.problem : "unknown problem parsing YAML content");
}

void Positions::Reset(std::string_view text) {
  text_ = text;
  last_ = 0;
  starts_.clear();
  starts_.reserve(text.size() / 32 + 1);
  starts_.push_back(0);
  const char* p = text.data();
  size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (c == '\n') {
      starts_.push_back(i + 1);
    } else if (c == '\r') {
      // "\r\n" is one break: "a\r\nb" has lines starting at 0 and 3.
      if (i + 1 < n && p[i + 1] == '\n') i++;
      starts_.push_back(i + 1);
    }
  }
}

size_t Positions::LineOf(size_t offset) const {
  // The reader asks mostly in the order of the text, a line or two on from
  // its last question: those lines are looked at before a search.
  size_t line = last_;
  if (line < starts_.size() && starts_[line] <= offset) {
    for (size_t end = std::min(line + 4, starts_.size()); line < end; line++) {
      if (line + 1 == starts_.size() || starts_[line + 1] > offset) return last_ = line;
    }
  }
  // With starts 0, 3 and 7, offset 5 finds index 2, the first start past it, so the line is 1.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return last_ = size_t(it - starts_.begin()) - 1;
}

}  // namespace platform::yaml::internal
