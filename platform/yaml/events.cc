#include "platform/yaml/events.h"

#include "platform/yaml/fyaml.h"
#include "platform/yaml/input_check.h"

namespace platform::yaml {
namespace {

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

void Props(std::string& out, fy_token* anchor, fy_token* tag) {
  if (anchor) {
    out += " &";
    out += internal::TokenText(anchor);
  }
  if (tag) {
    out += " <";
    out += internal::TokenText(tag);
    out += '>';
  }
}

}  // namespace

core::Result<std::string> EventLines(std::string_view text) {
  internal::FyParser parser(internal::DropByteOrderMark(text));
  std::string out;
  while (fy_event* e = parser.Next()) {
    switch (e->type) {
      case FYET_STREAM_START: out += "+STR\n"; break;
      case FYET_STREAM_END: out += "-STR\n"; break;
      case FYET_DOCUMENT_START:
        out += e->document_start.implicit ? "+DOC\n" : "+DOC ---\n";
        break;
      case FYET_DOCUMENT_END:
        out += e->document_end.implicit ? "-DOC\n" : "-DOC ...\n";
        break;
      case FYET_MAPPING_START:
        out += "+MAP";
        if (fy_event_get_node_style(e) == FYNS_FLOW) out += " {}";
        Props(out, e->mapping_start.anchor, e->mapping_start.tag);
        out += '\n';
        break;
      case FYET_MAPPING_END: out += "-MAP\n"; break;
      case FYET_SEQUENCE_START:
        out += "+SEQ";
        if (fy_event_get_node_style(e) == FYNS_FLOW) out += " []";
        Props(out, e->sequence_start.anchor, e->sequence_start.tag);
        out += '\n';
        break;
      case FYET_SEQUENCE_END: out += "-SEQ\n"; break;
      case FYET_SCALAR: {
        out += "=VAL";
        Props(out, e->scalar.anchor, e->scalar.tag);
        switch (parser.ScalarStyle(e->scalar.value)) {
          case FYSS_SINGLE_QUOTED: out += " '"; break;
          case FYSS_DOUBLE_QUOTED: out += " \""; break;
          case FYSS_LITERAL: out += " |"; break;
          case FYSS_FOLDED: out += " >"; break;
          default: out += " :"; break;
        }
        Escaped(out, parser.ScalarValue(e->scalar.value));
        out += '\n';
        break;
      }
      case FYET_ALIAS:
        out += "=ALI *";
        out += internal::TokenText(e->alias.anchor);
        out += '\n';
        break;
      default: break;
    }
  }
  if (parser.Failed()) return core::Fail(parser.Failure());
  return out;
}

}  // namespace platform::yaml
