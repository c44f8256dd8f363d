#include "platform/yaml/reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/core/quote.h"
#include "platform/yaml/arena.h"
#include "platform/yaml/comments.h"
#include "platform/yaml/libyaml.h"
#include "platform/yaml/source.h"

namespace platform::yaml {
namespace {

constexpr size_t kMaxDepth = 10000;
// The longest text whose reader's buffers are kept for the next reader.
constexpr size_t kSpareTextBytes = 1 << 20;

// A collection being filled.
struct Frame {
  Node* node = nullptr;
  bool block = false;
  int entry = -1;     // the entry this collection belongs to
  int current = -1;   // the entry of the child being read
  size_t column = 0;  // 0-based column of the collection
};

struct Place {
  size_t offset = 0;
  int line = 0, column = 0;  // 0-based
};

}  // namespace

struct Reader::Impl {
  std::string_view text;
  ReadOptions options;
  internal::EventSource source;
  internal::Positions positions;
  core::Error failed;
  bool started = false;
  bool done = false;
  size_t doc_begin = 0;     // byte offset where the next document's text begins
  Place last_end;           // just past the last node that ends on a line
  bool odd_breaks = false;  // a NEL, LS or PS in the text

  // Per document.
  std::unordered_map<std::string_view, Node*> anchors;
  internal::DocumentLayout layout;
  std::vector<std::string> duplicates;
  std::vector<std::vector<NodeRef>> scratch;  // children being read, by depth
  std::vector<Frame> stack;
  Arena::Hold hold;        // the reader's hold on the arena being filled
  Arena* arena = nullptr;  // where the document's nodes go
  Arena::Sizing sizing;    // learned from the documents before

  Impl(std::string_view t, ReadOptions o) { Reset(t, o); }

  // Offsets and lines are those of the text after a byte-order mark, which
  // is all the parser sees.
  void Reset(std::string_view t, ReadOptions o) {
    text = internal::DropByteOrderMark(t);
    options = o;
    source.Reset(text);
    positions.Reset(text);
    failed = {};
    started = done = false;
    odd_breaks = text.find("\xC2\x85") != std::string_view::npos ||
                 text.find("\xE2\x80\xA8") != std::string_view::npos ||
                 text.find("\xE2\x80\xA9") != std::string_view::npos;
    doc_begin = 0;
    last_end = {};
  }

  // The 0-based column of a byte offset, in characters, as libyaml counts.
  int ColumnOf(size_t offset, size_t line) const {
    size_t b = positions.LineStart(line);
    int column = 0;
    for (size_t x = b; x < offset; x++)
      if ((static_cast<unsigned char>(text[x]) & 0xC0) != 0x80) column++;
    return column;
  }

  // A place by the text's own lines, its column in bytes.
  Place Spot(size_t offset) const {
    size_t line = positions.LineOf(offset);
    return Place{offset, int(line), int(offset - positions.LineStart(line))};
  }

  // The place of a mark. libyaml ends lines at NEL, LS and PS too; in a
  // text that holds one, places go by the text's own lines, which the
  // comments are placed by.
  Place Mark(const yaml_mark_t& m, size_t offset) const {
    if (!odd_breaks) return Place{offset, int(m.line), int(m.column)};
    size_t line = positions.LineOf(offset);
    return Place{offset, int(line), ColumnOf(offset, line)};
  }

  void Ends(size_t line, size_t end, Node* n) {
    if (options.comments) layout.enders.push_back({line, end, n});
  }

  core::Error Fail(core::Error err) {
    failed = err;
    return err;
  }

  static void SetPlace(Node& n, const Place& p) {
    n.line = p.line + 1;
    n.column = p.column + 1;
  }

  // Comments after a "..." marker, on its line too, belong to the next
  // document, as Go reads them: the offset right after the last marker
  // before end. After the last document they are its own (its foot), so
  // its text then runs to the end.
  size_t AfterEndMarker(size_t end) {
    size_t line = positions.LineOf(end);
    while (line-- > 0) {
      size_t b = positions.LineStart(line);
      std::string_view l = text.substr(b, positions.LineStart(line + 1) - b);
      if (internal::IsMarker(l, "...")) {
        size_t after = b + 3;
        // Only comments, blank lines and more markers left: no document follows.
        for (size_t at = after; at < text.size();) {
          size_t nl = text.find('\n', at);
          std::string_view rest = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
          size_t k = rest.find_first_not_of(" \t\r");
          if (k != std::string_view::npos && rest[k] != '#' && !(at > after && internal::IsMarker(rest, "...")))
            return after;
          at = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        return text.size();
      }
      // Directives for the next document stand between the marker and it.
      size_t k = l.find_first_not_of(" \t\r\n");
      if (k != std::string_view::npos && l[k] != '#' && l[0] != '%') break;
    }
    return end;
  }

  void SetAnchor(Node& n) {
    std::string_view a = source.Anchor();
    if (a.empty()) return;
    n.anchor = a;
    anchors[n.anchor.view()] = &n;
  }

  void SetTag(Node& n, std::string_view implicit) {
    std::string_view t = source.Tag();
    if (t.empty() || t == "!") {
      n.tag = std::string(implicit);
    } else {
      n.tag = ShortTag(t);
      n.style |= kTaggedStyle;
    }
  }

  NodeRef Scalar(Place* start) {
    const yaml_event_t& e = source.event();
    const auto& s = e.data.scalar;
    NodeRef n = arena->NewNode();
    n->kind = Kind::kScalar;
    arena->SetText(n->value, source.Value());
    bool block = false;
    switch (s.style) {
      case YAML_SINGLE_QUOTED_SCALAR_STYLE: n->style = kSingleQuotedStyle; break;
      case YAML_DOUBLE_QUOTED_SCALAR_STYLE: n->style = kDoubleQuotedStyle; break;
      case YAML_LITERAL_SCALAR_STYLE:
        n->style = kLiteralStyle;
        block = true;
        break;
      case YAML_FOLDED_SCALAR_STYLE:
        n->style = kFoldedStyle;
        block = true;
        break;
      default: break;
    }
    std::string_view tag = source.Tag();
    if (tag.empty() || tag == "!") {
      // Go reads the non-specific tag "!" as no tag ("! 1" is an int).
      n->tag = n->ShortTag();
    } else {
      n->tag = ShortTag(tag);
      n->style |= kTaggedStyle;
    }
    SetAnchor(*n);
    bool props = s.anchor || s.tag;
    size_t begin = source.Begin(), end = source.End();
    *start = Mark(e.start_mark, begin);
    if (!props && s.length == 0 && begin == end && s.style == YAML_PLAIN_SCALAR_STYLE) {
      // An empty value stands right after the node before it, so that a
      // comment on that line ("key: # note") is its line comment.
      *start = last_end;
      Ends(size_t(last_end.line), last_end.offset, n.get());
    } else if (block) {
      // The header's "|" or ">", past the properties; the text starts on
      // the next line.
      size_t indicator = props ? internal::PastProperties(text, begin, end) : begin;
      size_t eol = text.find_first_of("\n\r", indicator);
      size_t body = eol == std::string_view::npos ? text.size() : eol + 1;
      if (eol != std::string_view::npos && text[eol] == '\r' && body < text.size() && text[body] == '\n') body++;
      size_t line = positions.LineOf(indicator);
      if (options.comments) {
        layout.spans.push_back({std::min(body, end), end});
        layout.enders.push_back({line, indicator + 1, n.get()});
      }
      last_end = Spot(indicator + 1);
    } else {
      // The span is the scalar's own text, without its anchor and tag: a
      // comment after them, before a text on a later line, is a comment.
      size_t own = props ? internal::PastProperties(text, begin, end) : begin;
      if (options.comments) layout.spans.push_back({own, end});
      last_end = Spot(end);
      Ends(size_t(last_end.line), end, n.get());
    }
    SetPlace(*n, *start);
    return n;
  }

  void CheckDuplicates(const Node& map) {
    const auto& c = map.content;
    size_t pairs = c.size() / 2;
    auto report = [&](const Node& later, const Node& first) {
      duplicates.push_back("line " + std::to_string(later.line) + ": mapping key " + core::Quote(later.value) +
                           " already defined at line " + std::to_string(first.line));
    };
    if (pairs <= 16) {
      for (size_t i = 1; i < pairs; i++) {
        const Node& k = *c[2 * i];
        if (k.kind != Kind::kScalar) continue;
        for (size_t j = 0; j < i; j++) {
          const Node& o = *c[2 * j];
          if (o.kind == Kind::kScalar && o.value == k.value && o.tag == k.tag) {
            report(k, o);
            break;
          }
        }
      }
      return;
    }
    std::unordered_multimap<std::string_view, const Node*> seen;
    seen.reserve(pairs);
    for (size_t i = 0; i < pairs; i++) {
      const Node& k = *c[2 * i];
      if (k.kind != Kind::kScalar) continue;
      auto range = seen.equal_range(k.value);
      bool dup = false;
      for (auto it = range.first; it != range.second; ++it)
        if (it->second->tag == k.tag) {
          report(k, *it->second);
          dup = true;
          break;
        }
      if (!dup) seen.emplace(k.value, &k);
    }
  }

  // Adds child under the top frame, noting the entry it starts.
  void Attach(std::vector<Frame>& stack, NodeRef child, const Place& start) {
    Frame& top = stack.back();
    Node& parent = *top.node;
    std::vector<NodeRef>& kids = scratch[stack.size() - 1];
    bool starts_entry = parent.kind != Kind::kMapping || kids.size() % 2 == 0;
    Node* raw = child.get();
    kids.push_back(std::move(child));
    if (!options.comments || !starts_entry) return;
    if (top.block) {
      top.current = int(layout.entries.size());
      layout.entries.push_back(internal::Entry{start.offset, positions.LineOf(start.offset), top.column, raw, top.entry,
                                               parent.kind == Kind::kSequence});
    } else {
      top.current = top.entry;
    }
  }

  // Reads one document after its DOCUMENT-START event.
  core::Result<NodePtr> Document() {
    // The document's nodes hold the arena; the reader lets go of it once
    // it is full, or when the reader goes.
    if (!hold || hold->Full()) hold = Arena::Make(text.substr(std::min(doc_begin, text.size())), sizing);
    arena = hold.get();
    Arena::Usage before = arena->Used();
    anchors.clear();
    // Cleared, not replaced: the buffers are reused from document to document.
    layout.spans.clear();
    layout.enders.clear();
    layout.entries.clear();
    duplicates.clear();
    last_end = {};
    NodeRef doc = arena->NewNode();
    doc->kind = Kind::kDocument;
    bool implicit_start = source.event().data.document_start.implicit;
    SetPlace(*doc, Mark(source.event().start_mark, source.Begin()));
    stack.clear();
    stack.push_back(Frame{doc.get(), false, -1, -1, 0});
    if (scratch.empty()) scratch.resize(1);
    scratch[0].clear();
    for (;;) {
      if (!source.Next()) return core::Fail(source.Failure());
      const yaml_event_t& e = source.event();
      switch (e.type) {
        case YAML_SCALAR_EVENT: {
          Place start;
          NodeRef n = Scalar(&start);
          Attach(stack, std::move(n), start);
          break;
        }
        case YAML_ALIAS_EVENT: {
          NodeRef n = arena->NewNode();
          n->kind = Kind::kAlias;
          std::string_view name = source.Anchor();
          arena->SetText(n->value, name);
          auto it = anchors.find(name);
          if (it == anchors.end()) return core::Fail("yaml: unknown anchor '" + std::string(name) + "' referenced");
          n->alias = it->second;
          Place start = Mark(e.start_mark, source.Begin());
          SetPlace(*n, start);
          last_end = Spot(source.End());
          Ends(size_t(last_end.line), source.End(), n.get());
          Attach(stack, std::move(n), start);
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          if (stack.size() > kMaxDepth) return core::Fail("yaml: exceeded max depth of 10000");
          bool map = e.type == YAML_MAPPING_START_EVENT;
          NodeRef n = arena->NewNode();
          n->kind = map ? Kind::kMapping : Kind::kSequence;
          bool flow = map ? e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                          : e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
          if (flow) n->style |= kFlowStyle;
          SetTag(*n, map ? kMapTag : kSeqTag);
          SetAnchor(*n);
          Place start = Mark(e.start_mark, source.Begin());
          bool props = map ? e.data.mapping_start.anchor || e.data.mapping_start.tag
                           : e.data.sequence_start.anchor || e.data.sequence_start.tag;
          size_t own = props ? internal::PastProperties(text, source.Begin(), text.size()) : source.Begin();
          SetPlace(*n, start);
          Frame f;
          f.node = n.get();
          bool parent_block = stack.size() == 1 || stack.back().block;
          f.block = parent_block && !flow;
          f.column = size_t(own == source.Begin() ? int(e.start_mark.column) : ColumnOf(own, positions.LineOf(own)));
          Attach(stack, std::move(n), start);
          f.entry = stack.back().current;
          stack.push_back(f);
          if (scratch.size() < stack.size()) scratch.resize(stack.size());
          scratch[stack.size() - 1].clear();
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          Frame f = stack.back();
          // Children gather in a buffer per depth, so each collection
          // allocates its content once, at its exact size.
          std::vector<NodeRef>& kids = scratch[stack.size() - 1];
          arena->SetContent(f.node->content, kids.data(), kids.size());
          kids.clear();
          stack.pop_back();
          if (f.node->kind == Kind::kMapping && options.reject_duplicate_keys) CheckDuplicates(*f.node);
          if (!f.block) {
            last_end = Spot(source.End());
            Ends(size_t(last_end.line), source.End(), f.node);
          }
          break;
        }
        case YAML_DOCUMENT_END_EVENT: {
          arena->SetContent(doc->content, scratch[0].data(), scratch[0].size());
          scratch[0].clear();
          if (!duplicates.empty()) {
            std::string msg = "yaml: unmarshal errors:";
            for (const auto& d : duplicates) msg += "\n  " + d;
            return core::Fail(std::move(msg));
          }
          size_t end;
          if (!e.data.document_end.implicit) {
            // From the line after the "...": the comments after it go by
            // the documents around.
            size_t line = positions.LineOf(source.Begin());
            end = AfterEndMarker(line + 1 < positions.Lines() ? positions.LineStart(line + 1) : text.size());
          } else {
            // An implicit end: the document runs to the next one ("---" or
            // a directive) or to the end of the stream, where libyaml's
            // mark stands.
            end = std::min(source.End(), text.size());
          }
          if (implicit_start && !doc->content.empty()) {
            doc->line = doc->content[0]->line;
            doc->column = doc->content[0]->column;
          }
          if (options.comments) {
            layout.begin = doc_begin;
            layout.end = end;
            layout.root = doc.get();
            internal::AttachComments(text, positions, layout);
          }
          arena->Learn(sizing, end > doc_begin ? end - doc_begin : 0, before);
          doc_begin = end;
          return NodePtr(std::move(doc));
        }
        default: return core::Fail("yaml: unexpected event in document");
      }
    }
  }

  core::Result<NodePtr> Next() {
    if (failed) return core::Fail(failed);
    if (done) return NodePtr();
    if (!started) {
      started = true;
      if (!source.Next()) return core::Fail(Fail(source.Failure()));
    }
    if (!source.Next()) return core::Fail(Fail(source.Failure()));
    if (source.event().type == YAML_STREAM_END_EVENT) {
      done = true;
      return NodePtr();
    }
    if (source.event().type != YAML_DOCUMENT_START_EVENT)
      return core::Fail(Fail(core::New("yaml: expected a document")));
    auto doc = Document();
    if (!doc) {
      // A fault of the text itself comes first, wherever it is: the rest is
      // read for one.
      (void)Rest();
      core::Error err = source.Failed() ? source.Failure() : doc.error();
      return core::Fail(Fail(err));
    }
    return doc;
  }

  // Reads the rest of the stream for a fault of the text.
  core::Error Rest() {
    if (failed) return failed;
    while (!done && source.Next())
      if (source.event().type == YAML_STREAM_END_EVENT) done = true;
    if (source.Failed()) return Fail(source.Failure());
    return {};
  }
};

// A reader's buffers and the arena it was filling outlive it on its thread,
// for the next reader there: gathering reads thousands of files, one reader
// each, and their documents share arenas as those of one stream do.
std::unique_ptr<Reader::Impl>& Reader::Spare() {
  thread_local std::unique_ptr<Impl> spare;
  return spare;
}

Reader::Reader(std::string_view text, ReadOptions options) {
  if (Spare()) {
    impl_ = std::move(Spare());
    impl_->Reset(text, options);
  } else {
    impl_ = std::make_unique<Impl>(text, options);
  }
}

Reader::~Reader() {
  // Not the buffers of a long text, though: they would stay taken.
  if (impl_->text.size() <= kSpareTextBytes) Spare() = std::move(impl_);
}

void Reader::Reset(std::string_view text, ReadOptions options) { impl_->Reset(text, options); }

core::Result<NodePtr> Reader::Next() { return impl_->Next(); }

core::Error internal::ReadRest(Reader& r) { return r.impl_->Rest(); }

core::Result<std::vector<NodePtr>> ReadAll(std::string_view text, ReadOptions options) {
  Reader r(text, options);
  std::vector<NodePtr> docs;
  for (;;) {
    auto d = r.Next();
    if (!d) return core::Fail(d.error());
    if (!*d) return docs;
    docs.push_back(std::move(*d));
  }
}

core::Result<NodePtr> Read(std::string_view text, ReadOptions options) {
  Reader r(text, options);
  auto d = r.Next();
  if (!d) return core::Fail(d.error());
  // The rest of the stream has to be sound YAML too.
  if (auto err = internal::ReadRest(r)) return core::Fail(err);
  if (!*d) {
    auto doc = std::make_shared<Node>();
    doc->kind = Kind::kDocument;
    return doc;
  }
  return std::move(*d);
}

}  // namespace platform::yaml
