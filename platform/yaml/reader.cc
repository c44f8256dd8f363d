#include "platform/yaml/reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/yaml/arena.h"
#include "platform/yaml/comments.h"
#include "platform/yaml/fyaml.h"
#include "platform/yaml/input_check.h"
#include "platform/yaml/libyaml.h"

namespace platform::yaml {
namespace {

using internal::TokenText;

constexpr size_t kMaxDepth = 10000;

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

Place At(const fy_mark* m) {
  if (!m) return {};
  return Place{m->input_pos, m->line, m->column};
}

}  // namespace

struct Reader::Impl {
  std::string_view text;
  ReadOptions options;
  internal::FyParser parser;
  internal::Positions positions;
  core::Error failed;
  bool started = false;
  bool done = false;
  fy_event* pending = nullptr;  // an event read ahead
  size_t doc_begin = 0;         // byte offset where the next document's text begins

  // Per document.
  std::unordered_map<std::string_view, Node*> anchors;
  internal::DocumentLayout layout;
  std::vector<std::string> duplicates;
  std::vector<std::vector<NodeRef>> scratch;  // children being read, by depth
  Arena* arena = nullptr;  // where the document's nodes go
  Arena::Sizing sizing;    // learned from the documents before

  // Offsets and lines are those of the text after a byte-order mark, which
  // is all the parsers see.
  Impl(std::string_view t, ReadOptions o, bool check_later)
      : text(internal::DropByteOrderMark(t)), options(o), parser(text, check_later), positions(text) {}

  // A place in the text. When the parser was given a mended copy (one line
  // split in two), its line numbers are taken from the text itself.
  Place Here(const fy_mark* m) const {
    Place p = At(m);
    if (m && parser.Mended()) p.line = int(positions.LineOf(p.offset));
    return p;
  }

  core::Error Fail(core::Error err) {
    failed = err;
    return err;
  }

  fy_event* NextEvent() {
    if (pending) {
      fy_event* e = pending;
      pending = nullptr;
      return e;
    }
    return parser.Next();
  }

  static void SetPlace(Node& n, const Place& p) {
    n.line = p.line + 1;
    n.column = p.column + 1;
  }

  // Where a node with properties starts: at its anchor or tag if it has
  // them.
  Place Start(fy_event* e, fy_token* anchor, fy_token* tag) const {
    Place p = Here(fy_event_start_mark(e));
    for (fy_token* t : {anchor, tag}) {
      if (!t) continue;
      Place q = Here(fy_token_start_mark(t));
      if (q.offset < p.offset) {
        // The mark of an anchor is at its name, after the "&".
        if (t == anchor && q.offset > 0) {
          q.offset--;
          q.column--;
        }
        p = q;
      }
    }
    return p;
  }

  // The position of a block scalar's "|" or ">" on the line before its body.
  Place BlockIndicator(const Place& body) {
    size_t line = positions.LineOf(body.offset > 0 ? body.offset - 1 : 0);
    size_t b = positions.LineStart(line);
    size_t e = body.offset;
    for (size_t i = e; i-- > b;) {
      char c = text[i];
      if (c != '|' && c != '>') continue;
      // What follows must be the header's rest: digits, chomping, a comment.
      size_t k = i + 1;
      while (k < e && (std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == '+' || text[k] == '-')) k++;
      while (k < e && (text[k] == ' ' || text[k] == '\t')) k++;
      if (k == e || text[k] == '#' || text[k] == '\n' || text[k] == '\r') {
        Place p;
        p.offset = i;
        p.line = int(line);
        p.column = 0;
        for (size_t x = b; x < i; x++)
          if ((static_cast<unsigned char>(text[x]) & 0xC0) != 0x80) p.column++;
        return p;
      }
    }
    return body;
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
          if (k != std::string_view::npos && rest[k] != '#' && !(at > after && internal::IsMarker(rest, "..."))) return after;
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

  void SetAnchor(Node& n, fy_token* anchor) {
    if (!anchor) return;
    n.anchor = std::string(TokenText(anchor));
    anchors[n.anchor] = &n;
  }

  void SetTag(Node& n, fy_token* tag, std::string_view implicit) {
    std::string_view t = TokenText(tag);
    if (t.empty() || t == "!") {
      n.tag = std::string(implicit);
    } else {
      n.tag = ShortTag(t);
      n.style |= kTaggedStyle;
    }
  }

  NodeRef Scalar(fy_event* e, Place* start, Place* end) {
    NodeRef n = arena->NewNode();
    n->kind = Kind::kScalar;
    fy_token* value = e->scalar.value;
    std::string scalar = parser.ScalarValue(value);
    bool block = false;
    if (parser.ScalarStyle(value) == FYSS_LITERAL || parser.ScalarStyle(value) == FYSS_FOLDED) {
      // libfyaml gives an empty block scalar at the end of the text as one
      // NUL. The text holds no NUL (the input check refuses control
      // characters), and a block scalar has no escapes, so none is real.
      std::erase(scalar, '\0');
    }
    arena->SetText(n->value, scalar);
    switch (parser.ScalarStyle(value)) {
      case FYSS_SINGLE_QUOTED: n->style = kSingleQuotedStyle; break;
      case FYSS_DOUBLE_QUOTED: n->style = kDoubleQuotedStyle; break;
      case FYSS_LITERAL: n->style = kLiteralStyle; block = true; break;
      case FYSS_FOLDED: n->style = kFoldedStyle; block = true; break;
      default: break;
    }
    std::string_view tag = TokenText(e->scalar.tag);
    if (tag.empty() || tag == "!") {
      // Go reads the non-specific tag "!" as no tag ("! 1" is an int).
      n->tag = n->ShortTag();
    } else {
      n->tag = ShortTag(tag);
      n->style |= kTaggedStyle;
    }
    SetAnchor(*n, e->scalar.anchor);
    *start = Start(e, e->scalar.anchor, e->scalar.tag);
    *end = Here(fy_event_end_mark(e));
    if (!fy_event_start_mark(e) && !e->scalar.anchor && !e->scalar.tag && !layout.enders.empty()) {
      // An empty value has no place of its own in libfyaml's events: it
      // stands right after the node before it, so that a comment on that
      // line ("key: # note") is its line comment.
      size_t after = layout.enders.back().end;
      size_t line = positions.LineOf(after);
      *start = *end = Place{after, int(line), int(after - positions.LineStart(line))};
    }
    if (n->style & (kSingleQuotedStyle | kDoubleQuotedStyle)) {
      // libfyaml marks the text inside the quotes; the node starts at the
      // opening quote and ends after the closing one.
      char q = (n->style & kSingleQuotedStyle) ? '\'' : '"';
      if (!e->scalar.anchor && !e->scalar.tag && start->offset > 0 && text[start->offset - 1] == q) {
        start->offset--;
        start->column--;
      }
      if (end->offset < text.size() && text[end->offset] == q) end->offset++;
    }
    if (block) {
      Place body = Here(fy_event_start_mark(e));
      size_t text_begin = 0, text_end = 0;
      if (parser.StandInText(value, &text_begin, &text_end)) {
        // A stand-in: libfyaml's marks are those of the plain scalar that
        // took its place.
        body = Place{text_begin, int(positions.LineOf(text_begin)), 0};
        end->offset = text_end;
        end->line = int(positions.LineOf(text_end));
        end->column = int(text_end - positions.LineStart(size_t(end->line)));
      }
      Place indicator = BlockIndicator(body);
      if (!e->scalar.anchor && !e->scalar.tag) *start = indicator;
      if (options.comments) {
        layout.spans.push_back({body.offset, end->offset});
        layout.enders.push_back({positions.LineOf(indicator.offset), indicator.offset + 1, n.get()});
      }
    } else if (options.comments) {
      // The span is the scalar's own text, without its anchor and tag: a
      // comment after them, before a text on a later line, is a comment.
      size_t own = start->offset;
      if (const fy_mark* m = fy_event_start_mark(e); m && (e->scalar.anchor || e->scalar.tag)) {
        own = m->input_pos;
        if ((n->style & (kSingleQuotedStyle | kDoubleQuotedStyle)) && own > 0) own--;
      }
      layout.spans.push_back({own, end->offset});
      layout.enders.push_back({positions.LineOf(end->offset), end->offset, n.get()});
    }
    SetPlace(*n, *start);
    return n;
  }

  void CheckDuplicates(const Node& map) {
    const auto& c = map.content;
    size_t pairs = c.size() / 2;
    auto report = [&](const Node& later, const Node& first) {
      duplicates.push_back("line " + std::to_string(later.line) + ": mapping key " +
                           internal::Quote(later.value) + " already defined at line " +
                           std::to_string(first.line));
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
      layout.entries.push_back(internal::Entry{start.offset, positions.LineOf(start.offset),
                                               top.column, raw, top.entry, parent.kind == Kind::kSequence});
    } else {
      top.current = top.entry;
    }
  }

  // Reads one document after its DOCUMENT-START event.
  core::Result<NodePtr> Document(fy_event* start_event) {
    // The document's nodes hold the arena; the reader lets go when done.
    Arena::Hold hold = Arena::Make(text.substr(std::min(doc_begin, text.size())), sizing);
    arena = hold.get();
    anchors.clear();
    // Cleared, not replaced: the buffers are reused from document to document.
    layout.spans.clear();
    layout.enders.clear();
    layout.entries.clear();
    duplicates.clear();
    NodeRef doc = arena->NewNode();
    doc->kind = Kind::kDocument;
    bool implicit_start = start_event->document_start.implicit;
    SetPlace(*doc, Here(fy_event_start_mark(start_event)));
    std::vector<Frame> stack;
    stack.push_back(Frame{doc.get(), false, -1, -1, 0});
    if (scratch.empty()) scratch.resize(1);
    scratch[0].clear();
    for (;;) {
      fy_event* e = NextEvent();
      if (!e) return core::Fail(parser.Failure());
      switch (e->type) {
        case FYET_SCALAR: {
          Place start, end;
          NodeRef n = Scalar(e, &start, &end);
          Attach(stack, std::move(n), start);
          break;
        }
        case FYET_ALIAS: {
          NodeRef n = arena->NewNode();
          n->kind = Kind::kAlias;
          n->value = std::string(TokenText(e->alias.anchor));
          auto it = anchors.find(n->value);
          if (it == anchors.end())
            return core::Fail("yaml: unknown anchor '" + n->value + "' referenced");
          n->alias = it->second;
          Place start = Here(fy_event_start_mark(e));
          if (start.offset > 0 && text[start.offset - 1] == '*') {
            start.offset--;
            start.column--;
          }
          Place end = Here(fy_event_end_mark(e));
          SetPlace(*n, start);
          if (options.comments) layout.enders.push_back({positions.LineOf(end.offset), end.offset, n.get()});
          Attach(stack, std::move(n), start);
          break;
        }
        case FYET_SEQUENCE_START:
        case FYET_MAPPING_START: {
          if (stack.size() > kMaxDepth) return core::Fail("yaml: exceeded max depth of 10000");
          bool map = e->type == FYET_MAPPING_START;
          NodeRef n = arena->NewNode();
          n->kind = map ? Kind::kMapping : Kind::kSequence;
          fy_token* anchor = map ? e->mapping_start.anchor : e->sequence_start.anchor;
          fy_token* tag = map ? e->mapping_start.tag : e->sequence_start.tag;
          bool flow = fy_event_get_node_style(e) == FYNS_FLOW;
          if (flow) n->style |= kFlowStyle;
          SetTag(*n, tag, map ? kMapTag : kSeqTag);
          SetAnchor(*n, anchor);
          Place start = Start(e, anchor, tag);
          Place own = Here(fy_event_start_mark(e));
          SetPlace(*n, start);
          Frame f;
          f.node = n.get();
          bool parent_block = stack.size() == 1 || stack.back().block;
          f.block = parent_block && !flow;
          f.column = size_t(own.column);
          Attach(stack, std::move(n), start);
          f.entry = stack.back().current;
          stack.push_back(f);
          if (scratch.size() < stack.size()) scratch.resize(stack.size());
          scratch[stack.size() - 1].clear();
          break;
        }
        case FYET_SEQUENCE_END:
        case FYET_MAPPING_END: {
          Frame f = stack.back();
          // Children gather in a buffer per depth, so each collection
          // allocates its content once, at its exact size.
          std::vector<NodeRef>& kids = scratch[stack.size() - 1];
          arena->SetContent(f.node->content, kids.data(), kids.size());
          kids.clear();
          stack.pop_back();
          if (f.node->kind == Kind::kMapping && options.reject_duplicate_keys) CheckDuplicates(*f.node);
          if (options.comments && !f.block) {
            Place end = Here(fy_event_end_mark(e));
            layout.enders.push_back({positions.LineOf(end.offset), end.offset, f.node});
          }
          break;
        }
        case FYET_DOCUMENT_END: {
          arena->SetContent(doc->content, scratch[0].data(), scratch[0].size());
          scratch[0].clear();
          if (!duplicates.empty()) {
            std::string msg = "yaml: unmarshal errors:";
            for (const auto& d : duplicates) msg += "\n  " + d;
            return core::Fail(std::move(msg));
          }
          const fy_mark* m = fy_event_end_mark(e);
          bool explicit_end = !e->document_end.implicit;  // e is gone after the next read
          size_t end;
          if (m) {
            end = m->input_pos;
          } else {
            // An implicit end: the document runs to the next one or to the
            // end of the stream.
            pending = parser.Next();
            const fy_mark* next = pending ? fy_event_start_mark(pending) : nullptr;
            end = next ? next->input_pos : text.size();
            if (pending && pending->type == FYET_STREAM_END) end = text.size();
          }
          if (explicit_end) end = AfterEndMarker(end);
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
          arena->Learn(sizing, end > doc_begin ? end - doc_begin : 0);
          doc_begin = end;
          return NodePtr(std::move(doc));
        }
        default:
          return core::Fail("yaml: unexpected event in document");
      }
    }
  }

  core::Result<NodePtr> Next() {
    if (failed) return core::Fail(failed);
    if (done) return NodePtr();
    if (!started) {
      started = true;
      fy_event* e = NextEvent();
      if (!e) return core::Fail(Fail(parser.Failure()));
    }
    fy_event* e = NextEvent();
    if (!e) return core::Fail(Fail(parser.Failure()));
    if (e->type == FYET_STREAM_END) {
      done = true;
      return NodePtr();
    }
    if (e->type != FYET_DOCUMENT_START) return core::Fail(Fail(core::New("yaml: expected a document")));
    auto doc = Document(e);
    if (!doc) return core::Fail(Fail(doc.error()));
    return doc;
  }
};

Reader::Reader(std::string_view text, ReadOptions options)
    : impl_(std::make_unique<Impl>(text, options, false)) {}
Reader::Reader(std::string_view text, ReadOptions options, bool check_later)
    : impl_(std::make_unique<Impl>(text, options, check_later)) {}
Reader::~Reader() = default;

core::Result<NodePtr> Reader::Next() { return impl_->Next(); }

core::Result<std::vector<NodePtr>> ReadAll(std::string_view text, ReadOptions options) {
  // No document leaves before the last is read, so libyaml's check of a
  // long text runs beside the reading and is asked for at the end; when it
  // refuses the text, its reason is the error, whatever the reading met.
  Reader r(text, options, true);
  std::vector<NodePtr> docs;
  for (;;) {
    auto d = r.Next();
    if (!d || !*d) {
      if (auto refused = r.impl_->parser.Verdict()) return core::Fail(refused);
    }
    if (!d) return core::Fail(d.error());
    if (!*d) return docs;
    docs.push_back(std::move(*d));
  }
}

core::Result<NodePtr> Read(std::string_view text, ReadOptions options) {
  Reader r(text, options);
  auto d = r.Next();
  if (!d) return core::Fail(d.error());
  if (!*d) {
    auto doc = std::make_shared<Node>();
    doc->kind = Kind::kDocument;
    return doc;
  }
  return std::move(*d);
}

}  // namespace platform::yaml
