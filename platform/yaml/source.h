// libyaml's events over a text, as Go's port of libyaml reads them. Internal
// to this library.
//
// Go's yaml.v3 is a port of libyaml, so libyaml's events and marks are Go's
// reading but for a few places where the port went its own way; those are
// mended here. The text's encoding is checked first (UTF-8, YAML's printable
// set, flow depth), and each event then passes Go's own checks. Where the
// two readers part, libyaml reads a copy of the same length with the bytes
// it reads apart replaced, and the values handed out are put back as Go
// reads them: a comma inside a tag ("!a,b"), the escape "\'", and a
// byte-order mark at the start of a line, which Go takes for text. Some
// texts that YAML readers read differently from Go are refused with a way
// out (an anchor name run into a ':', a line separator between nodes).
#pragma once

#include <yaml.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/yaml/libyaml.h"

namespace platform::yaml::internal {

class EventSource {
 public:
  EventSource() = default;
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Starts over on text (after its byte-order mark, if any); it must
  // outlive the reading. The buffers of the text before are kept.
  void Reset(std::string_view text);

  // The next event, or false on a failure (then Failure() says why).
  bool Next();
  const yaml_event_t& event() const { return ev_.e; }
  // Byte offsets of the event's start and end marks.
  size_t Begin() const { return begin_; }
  size_t End() const { return end_; }
  // Byte offset of a mark of this event or a later one.
  size_t ByteOf(const yaml_mark_t& m) { return cursor_.ByteOf(m.index); }

  // The scalar's value, its tag (as libyaml resolves it; empty for none)
  // and its anchor, as Go reads them. Valid until the next event.
  std::string_view Value();
  std::string_view Tag();
  std::string_view Anchor() const;

  bool Failed() const { return failed_; }
  core::Error Failure() const { return failure_; }

 private:
  core::Error Check();
  core::Error ParseFailure();
  void FindMends();
  // Whether a mend of kind lies in [begin, end).
  bool MendedIn(char kind, size_t begin, size_t end) const;
  void PutBack(char kind, std::string_view stand_in, std::string_view original, size_t begin, size_t end);
  // Whether the block scalar libyaml read as value lost the line break that
  // the end of the input gives its last, blank line (see Value).
  bool EndsOnBlankLine(std::string_view value) const;
  // The scalar's value with what the mends replaced put back.
  std::string_view PutBackValue();

  std::string_view text_;
  std::string mended_;  // what libyaml reads, when not text_ itself
  Parser parser_;
  bool started_ = false;
  Event ev_;
  CharCursor cursor_;
  size_t begin_ = 0, end_ = 0;
  bool failed_ = false;
  core::Error failure_;
  core::Error refused_;  // found before the events, reported at their end
  struct Mend {
    size_t at;
    char kind;  // ',' (a tag's comma), '\'' (the escape "\'") or 'B' (a mark)
  };
  std::vector<Mend> mends_;
  struct Flow {
    bool mapping = false;
    size_t line = 0;  // 0-based, of its start
  };
  std::vector<Flow> flows_;
  std::vector<size_t> separators_;  // LS and PS, in text order
  size_t next_separator_ = 0;
  std::string value_;  // a value put back as Go reads it
  std::string tag_;
};

// Where the text of a node starts that has properties from at on (end a
// bound): past its anchor and tag, and the blanks, line breaks and comments
// after them. An LS or PS stops it.
size_t PastProperties(std::string_view text, size_t at, size_t end);

// text without a leading UTF-8 byte-order mark. Editors on Windows start
// files with one; the mark is no content, and left in, libyaml takes the
// first line for indented by one column.
std::string_view DropByteOrderMark(std::string_view text);

}  // namespace platform::yaml::internal
