/*
 * Turns YAML text into one line per libyaml event, pulling events from an EventSource in a single
 * loop and appending to one string. Node lines carry a style mark, then any anchor and tag, and
 * scalar text is escaped so that a line break in a value can't split its line.
 */
#include "platform/yaml/events.h"

#include "platform/yaml/source.h"

namespace platform::yaml {
namespace {

// Works byte by byte, so multi-byte UTF-8 passes through unchanged. Backslash is doubled too,
// which keeps a real line feed (\n) distinct from a backslash followed by n (\\n).
void Escaped(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\0': out += "\\0"; break;
      default: out += char(c);
    }
  }
}

// Each part brings its own leading space, so an absent one leaves no gap: anchor a with tag !t
// gives " &a <!t>", and two empty views add nothing.
void Props(std::string& out, std::string_view anchor, std::string_view tag) {
  if (!anchor.empty()) {
    out += " &";
    out += anchor;
  }
  if (!tag.empty()) {
    out += " <";
    out += tag;
    out += '>';
  }
}

}  // namespace

core::Result<std::string> EventLines(std::string_view text) {
  internal::EventSource source;
  source.Reset(internal::DropByteOrderMark(text));
  std::string out;
  while (source.Next()) {
    const yaml_event_t& e = source.event();
    switch (e.type) {
      case YAML_STREAM_START_EVENT: out += "+STR\n"; break;
      // The only successful exit: output counts as complete once the stream's end event has
      // arrived.
      case YAML_STREAM_END_EVENT: out += "-STR\n"; return out;
      case YAML_DOCUMENT_START_EVENT: out += e.data.document_start.implicit ? "+DOC\n" : "+DOC ---\n"; break;
      case YAML_DOCUMENT_END_EVENT: out += e.data.document_end.implicit ? "-DOC\n" : "-DOC ...\n"; break;
      case YAML_MAPPING_START_EVENT:
        out += "+MAP";
        // The flow mark must come before the properties, as in "+MAP {} &a".
        if (e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE) out += " {}";
        Props(out, source.Anchor(), source.Tag());
        out += '\n';
        break;
      case YAML_MAPPING_END_EVENT: out += "-MAP\n"; break;
      case YAML_SEQUENCE_START_EVENT:
        out += "+SEQ";
        if (e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE) out += " []";
        Props(out, source.Anchor(), source.Tag());
        out += '\n';
        break;
      case YAML_SEQUENCE_END_EVENT: out += "-SEQ\n"; break;
      case YAML_SCALAR_EVENT: {
        out += "=VAL";
        Props(out, source.Anchor(), source.Tag());
        switch (e.data.scalar.style) {
          case YAML_SINGLE_QUOTED_SCALAR_STYLE: out += " '"; break;
          case YAML_DOUBLE_QUOTED_SCALAR_STYLE: out += " \""; break;
          case YAML_LITERAL_SCALAR_STYLE: out += " |"; break;
          case YAML_FOLDED_SCALAR_STYLE: out += " >"; break;
          // Plain scalars land here, so an empty one still prints "=VAL :".
          default: out += " :"; break;
        }
        // The style mark is an opening sign only, with no closing quote: a double-quoted x prints
        // as =VAL "x.
        Escaped(out, source.Value());
        out += '\n';
        break;
      }
      case YAML_ALIAS_EVENT:
        out += "=ALI *";
        out += source.Anchor();
        out += '\n';
        break;
      default: break;
    }
  }
  // Reached when Next() stops before the stream's end event; the lines gathered so far are dropped
  // and only the error is returned.
  return core::Fail(source.Failure());
}

}  // namespace platform::yaml
