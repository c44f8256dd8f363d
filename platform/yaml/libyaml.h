// Shared helpers over the libyaml parser: the owning wrappers, positions
// turned into byte offsets, and parser failures turned into errors worded
// the way Go tools word them. Internal to this library.
#pragma once

#include <yaml.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace platform::yaml::internal {

// An error worded and placed as Go's port of libyaml reports it: the line
// of its context, else of the problem (0-based, as libyaml counts), shifted
// by one for a scanner error and not for a parser error; line 0 goes
// unnamed.
core::Error GoError(size_t context_line, size_t problem_line, bool scanner, std::string_view problem);

// Owns a libyaml parser reading from a string.
class Parser {
 public:
  Parser();
  explicit Parser(std::string_view text);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Starts over on text.
  void Reset(std::string_view text);
  // The next event; false on a parse failure (see Failure).
  bool Next(yaml_event_t* event);
  core::Error Failure() const;
  // The failure's own words and place, as libyaml has them.
  std::string_view Problem() const { return parser_.problem ? parser_.problem : ""; }
  const yaml_mark_t& ProblemMark() const { return parser_.problem_mark; }

 private:
  yaml_parser_t parser_;
};

// Turns libyaml's positions, counted in characters, into byte offsets,
// walking from the last one asked for: the events of a text ask in the
// order of the text, each near the one before. An ASCII text needs no walk.
class CharCursor {
 public:
  void Reset(std::string_view text, bool ascii) {
    text_ = text;
    ascii_ = ascii;
    byte_ = chars_ = 0;
  }
  size_t ByteOf(size_t chars) {
    if (ascii_) return std::min(chars, text_.size());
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
  bool ascii_ = true;
  size_t byte_ = 0, chars_ = 0;
};

// Owns one event.
struct Event {
  yaml_event_t e{};
  ~Event() { yaml_event_delete(&e); }
  void Reset() {
    yaml_event_delete(&e);
    e = yaml_event_t{};
  }
};

// Lines of a text: which line a byte offset is on, where a line starts.
// One reader's: LineOf remembers its last answer, so it is not to be asked
// from two threads at once.
class Positions {
 public:
  Positions() = default;
  explicit Positions(std::string_view text) { Reset(text); }
  // Starts over on text, keeping the buffer.
  void Reset(std::string_view text);
  // 0-based line of a byte offset.
  size_t LineOf(size_t offset) const;
  size_t LineStart(size_t line) const { return starts_[line]; }
  size_t Lines() const { return starts_.size(); }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
  mutable size_t last_ = 0;  // the line of the last answer
};

// Whether a line, from its start, opens with the document marker ("---" or
// "..."): the marker then a blank, a line break or nothing.
inline bool IsMarker(std::string_view line, std::string_view marker) {
  return line.starts_with(marker) &&
         (line.size() == marker.size() || line[marker.size()] == ' ' || line[marker.size()] == '\t' ||
          line[marker.size()] == '\n' || line[marker.size()] == '\r');
}

// Whether a '#' right after c, with no blank between, opens a comment when
// it stands outside every node, as libyaml and Go read it: after a closing
// quote, a flow indicator or a comma ("a: \"x\"#c", "[1, 2]#c").
inline bool CommentMayFollow(char c) { return std::string_view("\"'[]{},").find(c) != std::string_view::npos; }

}  // namespace platform::yaml::internal
