#include "platform/yaml/comments.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::yaml::internal {
namespace {

struct Comment {
  size_t line;
  size_t column;  // byte column; only whitespace precedes a full-line comment
  size_t begin, end;
  bool trailing;  // content precedes it on its line
};

bool IsBlankLine(std::string_view text, const Positions& pos, size_t line) {
  size_t b = pos.LineStart(line);
  size_t e = line + 1 < pos.Lines() ? pos.LineStart(line + 1) : text.size();
  for (size_t i = b; i < e; i++) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// The line where a document's directives ("%YAML 1.1", "%TAG ...") end:
// the first one after its start that is no directive, comment, blank line
// or "..." of the document before. A directive is a line before it that
// starts with "%".
size_t DirectivesEnd(std::string_view text, const Positions& pos, const DocumentLayout& layout) {
  size_t l = pos.LineOf(layout.begin);
  for (; l < pos.Lines(); l++) {
    size_t b = std::max(pos.LineStart(l), layout.begin);
    if (b >= text.size()) break;
    size_t e = l + 1 < pos.Lines() ? pos.LineStart(l + 1) : text.size();
    std::string_view s = text.substr(b, e - b);
    size_t k = s.find_first_not_of(" \t\r\n");
    if (k == std::string_view::npos || s[k] == '#' || (k == 0 && s[0] == '%')) continue;
    if (b == pos.LineStart(l) && s.starts_with("...")) continue;
    break;
  }
  return l;
}

bool IsDirectiveLine(std::string_view text, const Positions& pos, size_t directives_end, size_t line) {
  return line < directives_end && text[pos.LineStart(line)] == '%';
}

std::vector<Comment> FindComments(std::string_view text, const Positions& pos, const DocumentLayout& layout,
                                  size_t directives_end) {
  std::vector<Comment> out;
  size_t si = 0;
  const auto& spans = layout.spans;
  size_t at = layout.begin;
  const size_t limit = std::min(layout.end, text.size());
  while (at < limit) {
    const void* hit = std::memchr(text.data() + at, '#', limit - at);
    if (!hit) break;
    size_t p = static_cast<const char*>(hit) - text.data();
    at = p + 1;
    if (p > 0) {
      char prev = text[p - 1];
      bool after_break =
          (p >= 2 && text.compare(p - 2, 2, "\xC2\x85") == 0) ||
          (p >= 3 && (text.compare(p - 3, 3, "\xE2\x80\xA8") == 0 || text.compare(p - 3, 3, "\xE2\x80\xA9") == 0));
      // Right after a closing quote, a flow indicator or a comma, a '#'
      // outside the nodes opens a comment too ("a: \"x\"#c"), as for Go.
      bool after_indicator = CommentMayFollow(prev);
      if (prev != ' ' && prev != '\t' && prev != '\n' && prev != '\r' && !after_break && !after_indicator) continue;
    }
    while (si < spans.size() && spans[si].end <= p) si++;
    if (si < spans.size() && spans[si].begin <= p) continue;
    size_t e = p;
    // NEL, LS and PS end a comment too, as libyaml and Go read it.
    while (e < text.size() && text[e] != '\n' && text[e] != '\r' &&
           !(text[e] == '\xC2' && e + 1 < text.size() && text[e + 1] == '\x85') &&
           !(text[e] == '\xE2' && text.compare(e + 1, 1, "\x80") == 0 && e + 2 < text.size() &&
             (text[e + 2] == '\xA8' || text[e + 2] == '\xA9')))
      e++;
    size_t trimmed = e;
    Comment c;
    c.line = pos.LineOf(p);
    size_t ls = pos.LineStart(c.line);
    c.column = p - ls;
    c.begin = p;
    c.end = trimmed;
    c.trailing = false;
    // After the "..." that closed the document before, the comment opens
    // this one's text: a full line, at the left margin.
    for (size_t i = std::max(ls, layout.begin); i < p; i++)
      if (text[i] != ' ' && text[i] != '\t') {
        c.trailing = true;
        break;
      }
    if (ls < layout.begin) c.column = 0;
    // Go's reader drops a comment after a directive.
    if (c.trailing && IsDirectiveLine(text, pos, directives_end, c.line)) {
      at = e;
      continue;
    }
    out.push_back(c);
    at = e;
  }
  return out;
}

template <class T>
void Append(T& to, std::string_view text, std::string_view sep) {
  if (!to.empty()) to += sep;
  to += text;
}

template <class T>
void Prepend(T& to, std::string_view text) {
  if (to.empty()) {
    to = std::string(text);
  } else {
    to = std::string(text) + "\n" + to;
  }
}

bool IsEmptyPlain(const Node& n) {
  return n.kind == Kind::kScalar && n.value.empty() && n.anchor.empty() && n.style == 0;
}

// A document with nothing in it ("---" and comments, or "--- # note"): its
// root is an empty plain scalar, which takes no place in the text.
bool IsEmptyDocument(const Node& doc) {
  if (doc.content.size() != 1) return doc.content.empty();
  const Node& root = *doc.content[0];
  return root.kind == Kind::kScalar && root.value.empty() && root.anchor.empty() && root.style == 0;
}

// Appends comments to one comment text, one a line, keeping a blank line
// where one separates a comment from the one before it (previous, for the
// first).
template <class T>
void AppendLines(std::string_view text, const Positions& pos, const std::vector<Comment>& comments,
                 const Comment* previous, T& to) {
  for (const Comment& c : comments) {
    bool blank = false;
    if (previous)
      for (size_t l = previous->line + 1; l < c.line && !blank; l++) blank = IsBlankLine(text, pos, l);
    Append(to, text.substr(c.begin, c.end - c.begin), blank ? "\n\n" : "\n");
    previous = &c;
  }
}

// The comments of an empty document are its own: those above its "---" are
// its head, the rest (on that line and after) its foot, which is where Go's
// reader puts the latter.
void AttachToEmptyDocument(std::string_view text, const Positions& pos, const std::vector<Comment>& comments,
                           Node& doc) {
  const size_t marker = doc.line > 0 ? size_t(doc.line - 1) : 0;
  auto split = std::find_if(comments.begin(), comments.end(), [&](const Comment& c) { return c.line >= marker; });
  AppendLines(text, pos, {comments.begin(), split}, nullptr, doc.head_comment);
  AppendLines(text, pos, {split, comments.end()}, nullptr, doc.foot_comment);
}

// The node that takes a head comment above an entry: for an item that is a
// block collection with an anchor or tag on the "-" line and its entries
// below ("- &a", "  k: v"), its first entry, as Go reads it.
Node* HeadTarget(const std::vector<Entry>& entries, size_t at) {
  while (at + 1 < entries.size() && entries[at].item && entries[at + 1].parent == int(at)) {
    const Node& n = *entries[at].target;
    bool props = !n.anchor.empty() || (n.style & kTaggedStyle);
    if (!props || !n.IsBlockCollection() || n.line <= 0 || entries[at + 1].line <= size_t(n.line - 1)) break;
    at++;
  }
  return entries[at].target;
}

// Whether a line starts with a document marker, "---" or "...".
bool IsMarkerLine(std::string_view text, const Positions& pos, size_t line) {
  size_t b = pos.LineStart(line);
  std::string_view l = text.substr(b, 4);
  return IsMarker(l, "---") || IsMarker(l, "...");
}

// The comments above the content of a document that opens with "---":
// Go's reader gives them all to its first node, those before the marker and
// after it alike, in the order of the text (none to the document). A blank
// line after a comment is kept as one, unless a directive or a marker came
// between them; one before the content ends the text with a line break.
// Returns how many of the comments it took.
size_t LeadingComments(std::string_view text, const Positions& pos, const DocumentLayout& layout, size_t directives_end,
                       const std::vector<Comment>& comments, size_t root_line, std::string& head) {
  const size_t first = pos.LineOf(layout.begin);
  root_line = std::min(root_line, pos.Lines() - 1);
  bool marker = false;
  for (size_t l = first; l < root_line && !marker; l++)
    marker =
        pos.LineStart(l) >= layout.begin && text.substr(pos.LineStart(l), 3) == "---" && IsMarkerLine(text, pos, l);
  if (!marker) return 0;
  // Whether a blank line follows line `from` before line `to`, with no
  // directive or marker before it.
  auto blank_since = [&](size_t from, size_t to) {
    for (size_t l = from + 1; l < to; l++) {
      if (IsBlankLine(text, pos, l)) return true;
      if (IsMarkerLine(text, pos, l) || IsDirectiveLine(text, pos, directives_end, l)) return false;
    }
    return false;
  };
  size_t n = 0;
  while (n < comments.size() && comments[n].line < root_line) {
    const Comment& c = comments[n];
    if (n > 0) head += blank_since(comments[n - 1].line, c.line) ? "\n\n" : "\n";
    head += text.substr(c.begin, c.end - c.begin);
    n++;
  }
  if (n > 0 && blank_since(comments[n - 1].line, root_line)) head += '\n';
  return n;
}

// Where the "..." line that closes the document starts, or npos: only
// comment and blank lines may follow it in the document's text.
size_t EndMarker(std::string_view text, const Positions& pos, const DocumentLayout& layout) {
  const size_t end = std::min(layout.end, text.size());
  const size_t content = layout.enders.empty() ? layout.begin : layout.enders.back().end;
  size_t found = std::string_view::npos;
  if (end <= layout.begin) return found;
  // Back from the end over comments, blank lines and markers to the first
  // marker.
  for (size_t line = pos.LineOf(end - 1);; line--) {
    size_t b = pos.LineStart(line);
    if (b < layout.begin || b < content) return found;
    size_t e = line + 1 < pos.Lines() ? pos.LineStart(line + 1) : text.size();
    std::string_view l = text.substr(b, e - b);
    if (IsMarker(l, "...")) {
      found = b;
    } else {
      size_t k = l.find_first_not_of(" \t\r\n");
      if (k != std::string_view::npos && l[k] != '#') return found;
    }
    if (line == 0) return found;
  }
}

}  // namespace

void AttachComments(std::string_view text, const Positions& pos, DocumentLayout& layout) {
  const size_t directives_end = DirectivesEnd(text, pos, layout);
  std::vector<Comment> comments = FindComments(text, pos, layout, directives_end);
  if (comments.empty()) return;
  auto& entries = layout.entries;
  Node* doc = layout.root;
  if (IsEmptyDocument(*doc)) {
    AttachToEmptyDocument(text, pos, comments, *doc);
    return;
  }
  // A document whose root is no block collection has one entry: the root.
  if (entries.empty() && !doc->content.empty()) {
    Node* root = doc->content[0].get();
    entries.push_back(Entry{pos.LineStart(size_t(root->line - 1)) + size_t(root->column - 1), size_t(root->line - 1),
                            size_t(root->column - 1), root, -1});
  }
  std::string leading;
  if (!doc->content.empty() && doc->content[0]->line > 0) {
    size_t taken =
        LeadingComments(text, pos, layout, directives_end, comments, size_t(doc->content[0]->line - 1), leading);
    comments.erase(comments.begin(), comments.begin() + taken);
  }
  auto str = [&](const Comment& c) { return text.substr(c.begin, c.end - c.begin); };
  // After the last document, comments from its "..." line on are in its
  // text (the reader gives them to the next document otherwise): they are
  // its foot, after all else. The rest are placed as if the document ended
  // at the marker.
  size_t content_end = std::min(layout.end, text.size());
  std::vector<Comment> tail;
  const size_t marker = EndMarker(text, pos, layout);
  if (marker != std::string_view::npos) {
    content_end = marker;
    auto split = std::find_if(comments.begin(), comments.end(), [&](const Comment& c) { return c.begin >= marker; });
    tail.assign(split, comments.end());
    comments.erase(split, comments.end());
  }
  const bool next_document =
      marker != std::string_view::npos || (content_end < text.size() && text.substr(content_end).starts_with("---"));
  auto first_entry_after_line = [&](size_t line) {
    return std::upper_bound(entries.begin(), entries.end(), line, [](size_t l, const Entry& e) { return l < e.line; });
  };

  // The node whose anchor or tag stands on the comment's line, before it,
  // with its text on a later line: of those ending after the comment, the
  // first to start on that line (a flow collection ends after its items).
  // In the order of their ends, the first of them to start no later than
  // the comment's line holds it, and so does every one after it, each
  // starting earlier still: the search ends there.
  auto with_properties = [&](const Comment& c, size_t from) -> Node* {
    for (size_t k = from; k < layout.enders.size(); k++) {
      Node* n = layout.enders[k].node;
      if (n->line <= 0 || size_t(n->line - 1) > c.line) continue;
      return size_t(n->line - 1) == c.line ? n : nullptr;
    }
    return nullptr;
  };

  // After the anchor or tag of a node on a later line, or after the "?"
  // of an explicit key or the ":" of its value alone on their line, a
  // comment is the line comment of the node that follows, as Go reads it;
  // after the ":" of a key that is no block sequence, the key's.
  auto after_indicator = [&](const Comment& c) -> Node* {
    size_t ls = std::max(pos.LineStart(c.line), layout.begin);
    std::string_view lead = text.substr(ls, c.begin - ls);
    while (!lead.empty() && (lead.back() == ' ' || lead.back() == '\t')) lead.remove_suffix(1);
    size_t word = lead.find_last_of(" \t");
    word = word == std::string_view::npos ? 0 : word + 1;
    // "[&a # note": the properties of a flow collection's first item.
    while (word < lead.size() && (lead[word] == '[' || lead[word] == '{')) word++;
    bool props = word < lead.size() && (lead[word] == '&' || lead[word] == '!');
    if (!props && (lead.empty() || (lead.back() != '?' && lead.back() != ':'))) return nullptr;
    if (!props && lead.size() > 1 && lead[lead.size() - 2] != ' ' && lead[lead.size() - 2] != '\t') return nullptr;
    size_t at = ls + lead.size() - 1;
    if (!props && lead.back() == ':') {
      size_t column = at - pos.LineStart(c.line);
      auto before = std::lower_bound(entries.begin(), entries.end(), at,
                                     [](const Entry& e, size_t off) { return e.offset < off; });
      int t = int(before - entries.begin()) - 1;
      while (t >= 0 && entries[t].column != column) t = entries[t].parent;
      if (t < 0) return nullptr;
      Node* key = entries[t].target;
      bool block_sequence = key->kind == Kind::kSequence && !(key->style & kFlowStyle) && !key->content.empty();
      if (!block_sequence) return key;
    }
    auto it = first_entry_after_line(c.line);
    const auto& enders = layout.enders;
    auto e = std::lower_bound(enders.begin(), enders.end(), c.begin,
                              [](const Ender& x, size_t off) { return x.end <= off; });
    if (it != entries.end() && (e == enders.end() || it->offset < e->end)) {
      while (it + 1 != entries.end() && (it + 1)->line == it->line) ++it;
      return it->target;
    }
    if (props && e != enders.end())
      if (Node* n = with_properties(c, size_t(e - enders.begin()))) return n;
    return e != enders.end() ? e->node : nullptr;
  };

  // Line comments: the last node that ends before the comment on its line.
  size_t ei = 0;
  const auto& enders = layout.enders;
  std::vector<Comment> full;
  // Heads begun by a comment after "- " and where it stands: full-line
  // comments above it go before it, those below after it.
  std::vector<std::pair<const Node*, size_t>> inline_heads;
  for (const Comment& c : comments) {
    if (!c.trailing) {
      full.push_back(c);
      continue;
    }
    while (ei < enders.size() && enders[ei].end <= c.begin) ei++;
    size_t on = ei;
    // An empty value stands right after its key, taking no room: the
    // comment is the key's, as Go reads it ("key: # note", "? [k] # note").
    while (on > 1 && enders[on - 1].end == enders[on - 2].end && IsEmptyPlain(*enders[on - 1].node)) on--;
    if (on > 0 && enders[on - 1].line == c.line) {
      // "key: &anchor # note" over a block collection: the comment goes with
      // the collection's first entry, where Go's reader puts it.
      std::string_view between = text.substr(enders[on - 1].end, c.begin - enders[on - 1].end);
      size_t props = between.find_first_of("&!");
      if (props != std::string_view::npos && between.find_first_not_of(" \t:", 0) == props) {
        auto it = first_entry_after_line(c.line);
        if (it != entries.end() && (ei == enders.size() || enders[ei].end > it->offset)) {
          Append(it->target->line_comment, str(c), "\n");
          continue;
        }
        // Over a scalar, alias or flow collection: that node's, as Go reads
        // it ("key: &a # note", then the value on the next line).
        if (Node* n = with_properties(c, ei)) {
          Append(n->line_comment, str(c), "\n");
          continue;
        }
      }
      Append(enders[on - 1].node->line_comment, str(c), "\n");
      continue;
    }
    if (Node* n = after_indicator(c)) {
      Append(n->line_comment, str(c), "\n");
      continue;
    }
    // Nothing ends on this line ("- # note", "--- # note"): the comment
    // introduces what follows.
    auto it = first_entry_after_line(c.line);
    if (it == entries.end()) {
      Append(doc->foot_comment, str(c), "\n");
      continue;
    }
    auto last = it;
    while (last + 1 != entries.end() && (last + 1)->line == it->line) ++last;
    Append(last->target->head_comment, str(c), "\n");
    inline_heads.emplace_back(last->target, c.begin);
  }

  // Full-line comments, gap by gap (a gap is a run of comment and blank
  // lines between content).
  size_t i = 0;
  while (i < full.size()) {
    size_t j = i + 1;
    while (j < full.size()) {
      // Directives part no comments: Go reads past them.
      bool only_blank = true;
      for (size_t l = full[j - 1].line + 1; l < full[j].line; l++)
        if (!IsBlankLine(text, pos, l) && !IsDirectiveLine(text, pos, directives_end, l)) {
          only_blank = false;
          break;
        }
      if (!only_blank) break;
      j++;
    }
    // full[i, j) is one gap; split it into groups at blank lines.
    struct Group {
      std::string text;
      size_t column;
      bool blank_before, blank_after;
    };
    std::vector<Group> groups;
    for (size_t k = i; k < j; k++) {
      bool blank = false;
      for (size_t l = k > i ? full[k - 1].line + 1 : full[k].line; l < full[k].line && !blank; l++)
        blank = IsBlankLine(text, pos, l);
      if (k == i) {
        size_t first = pos.LineOf(layout.begin);
        if (full[k].line > first && IsBlankLine(text, pos, full[k].line - 1)) blank = true;
      }
      bool dedent = !groups.empty() && full[k].column != groups.back().column;
      if (groups.empty() || blank || dedent) {
        if (!groups.empty()) groups.back().blank_after = true;
        groups.push_back(Group{std::string(str(full[k])), full[k].column, blank, false});
      } else {
        groups.back().text += '\n';
        groups.back().text += str(full[k]);
      }
    }
    {
      size_t last_line = full[j - 1].line;
      size_t end_line = pos.LineOf(content_end);
      size_t l = last_line + 1;
      if (l <= end_line && l < pos.Lines() && pos.LineStart(l) < content_end && IsBlankLine(text, pos, l))
        groups.back().blank_after = true;
    }
    size_t gap_begin = full[i].begin, gap_end = full[j - 1].end;
    const size_t i0 = i;
    i = j;

    // Right before the "]" or "}" that closes a flow collection: the foot of
    // its last item or key, as Go reads it.
    {
      size_t close = text.find_first_not_of(" \t\r\n", gap_end);
      if (close != std::string_view::npos && close < content_end && (text[close] == ']' || text[close] == '}')) {
        auto flow = std::lower_bound(enders.begin(), enders.end(), close + 1,
                                     [](const Ender& e, size_t off) { return e.end < off; });
        Node* last = nullptr;
        if (flow != enders.end() && flow->end == close + 1) {
          const Node& n = *flow->node;
          if (n.kind == Kind::kSequence && !n.content.empty()) last = n.content.back().get();
          if (n.kind == Kind::kMapping && n.content.size() >= 2) last = n.content[n.content.size() - 2].get();
        }
        if (last) {
          for (const Group& grp : groups) Append(last->foot_comment, grp.text, grp.blank_before ? "\n\n" : "\n");
          continue;
        }
      }
    }

    // Between a key and its value on a later line ("key:\n  # note\n
    // value"): the value's head comment, as Go's reader has it.
    {
      auto value = std::lower_bound(enders.begin(), enders.end(), gap_end,
                                    [](const Ender& e, size_t off) { return e.end <= off; });
      auto after = std::upper_bound(entries.begin(), entries.end(), gap_end,
                                    [](size_t off, const Entry& e) { return off < e.offset; });
      // Unless it lies inside an explicit key that is a collection, deeper
      // than the ":" of the value ("? - a\n  # note\n: value").
      bool in_key = false;
      if (value != enders.end()) {
        size_t ls = pos.LineStart(value->line);
        std::string_view l = text.substr(ls, value->end - ls);
        size_t k = l.find_first_not_of(" \t");
        auto before = std::lower_bound(entries.begin(), entries.end(), gap_begin,
                                       [](const Entry& e, size_t off) { return e.offset < off; });
        in_key = k != std::string_view::npos && l[k] == ':' && k + 1 < l.size() && groups.front().column > k &&
                 before != entries.begin() && (before - 1)->column > k;
      }
      if (!in_key && value != enders.end() && value->line > full[j - 1].line && value->node->kind == Kind::kScalar &&
          (after == entries.end() || value->end <= after->offset) &&
          std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.target == value->node; })) {
        std::string head;
        for (const Group& g : groups) Append(head, g.text, g.blank_before ? "\n\n" : "\n");
        Prepend(value->node->head_comment, head);
        continue;
      }
    }

    auto prev_it = std::lower_bound(entries.begin(), entries.end(), gap_begin,
                                    [](const Entry& e, size_t off) { return e.offset < off; });
    auto next_it = std::upper_bound(entries.begin(), entries.end(), gap_end,
                                    [](size_t off, const Entry& e) { return off < e.offset; });
    bool at_start = prev_it == entries.begin();
    bool at_end = next_it == entries.end();
    int prev = at_start ? -1 : int(prev_it - entries.begin()) - 1;
    if (!at_end &&
        text.substr(gap_end, next_it->offset - gap_end).find_first_not_of(" \t\r\n") == std::string_view::npos) {
      // Under the "-" or "?" of an entry that opens with a collection: the
      // comment is that collection's first entry's, as Go reads it.
      while (next_it + 1 != entries.end() && (next_it + 1)->parent == int(next_it - entries.begin()) &&
             text.substr(next_it->offset, (next_it + 1)->offset - next_it->offset).find_first_not_of(" \t-") ==
                 std::string_view::npos)
        ++next_it;
    }
    Entry* next = at_end ? nullptr : &*next_it;
    size_t nc = at_end ? 0 : next->column;
    if (next) {
      // Before the ":" of an explicit key's value: what lies deeper than
      // the ":" belongs to the key.
      for (size_t line = pos.LineOf(gap_end) + 1; line <= next->line; line++) {
        size_t ls = pos.LineStart(line);
        std::string_view l = text.substr(ls, std::max(next->offset, ls) - ls);
        if (line < next->line) l = text.substr(ls, pos.LineStart(line + 1) - ls);
        size_t k = l.find_first_not_of(" \t");
        if (k != std::string_view::npos && l[k] == ':' &&
            (k + 1 == l.size() || l[k + 1] == ' ' || l[k + 1] == '\t' || l[k + 1] == '\r' || l[k + 1] == '\n'))
          nc = std::min(nc, k);
      }
    }

    std::vector<const Group*> heads;
    std::vector<const Group*> doc_parts;
    bool trailing_blank = false;
    bool feet = true;      // every group so far went to a foot, with no blank line
    bool heading = false;  // the first group went to the next entry's head
    // Right under the first line of the text, Go takes no comment for the
    // foot of what ends that line, unless it ends with a plain or block
    // scalar (which reads the line break itself): it opens what follows.
    bool first_line = false;
    if (prev >= 0 && full[i0].line == 1) {
      auto last = std::lower_bound(enders.begin(), enders.end(), gap_begin,
                                   [](const Ender& e, size_t off) { return e.end <= off; });
      if (last != enders.begin() && (--last)->line == 0 && pos.LineOf(last->end) == 0 && pos.Lines() > 1) {
        const Node& n = *last->node;
        bool plain = n.kind == Kind::kScalar &&
                     ((n.style & (kLiteralStyle | kFoldedStyle)) || (n.style == 0 && !n.value.empty()));
        std::string_view rest = text.substr(last->end, pos.LineStart(1) - last->end);
        first_line = !plain || rest.find('#') != std::string_view::npos;
      }
    }
    if (first_line) feet = false;
    for (size_t g = 0; g < groups.size(); g++) {
      const Group& grp = groups[g];
      bool last = g + 1 == groups.size();
      if (at_start) {
        // Those after the last blank line open the first entry; the rest
        // (all, when a blank line ends them) are the document's.
        bool after_last_blank =
            !groups.back().blank_after && std::none_of(groups.begin() + long(g) + 1, groups.end(),
                                                       [](const Group& later) { return later.blank_before; });
        if (after_last_blank && next) {
          heads.push_back(&grp);
        } else {
          Append(doc->head_comment, grp.text, grp.blank_before ? "\n\n" : "\n");
        }
        continue;
      }
      bool deeper = grp.column > nc && !(first_line && grp.column >= entries[prev].column);
      if (deeper && ((g == 0 && !at_end && prev >= 0 && nc >= entries[prev].column &&
                      !(g + 1 < groups.size() ? groups[g + 1].blank_before : grp.blank_after)) ||
                     (heading && !grp.blank_before))) {
        // Deeper than the entry right before it and what follows, which is
        // that entry's sibling, with no blank line after it: the next
        // entry's head, as Go reads it ("- a", "  # note", "- b"), with the
        // groups right after it.
        feet = false;
        heading = true;
        heads.push_back(&grp);
        continue;
      }
      if (deeper) {
        // Deeper than what follows: the foot of the innermost entry it lines
        // up with or sits inside. The first group, when no blank line
        // follows it and more content does, is the foot of the entry right
        // before it whatever its indentation, as Go reads it ("- name: a",
        // "  value: 1", then "# - name: b" under the "-"). Last in a
        // document it lines up, as Go reads it at the end of the stream.
        int t = prev;
        bool blank_follows = g + 1 < groups.size() ? groups[g + 1].blank_before : grp.blank_after;
        bool lifted = false;
        if (g > 0 || blank_follows || (at_end && g + 1 == groups.size())) {
          while (t >= 0 && entries[t].column > grp.column) t = entries[t].parent;
          // In line with the "-" of an item that is a block collection: the
          // foot of the entry that holds the sequence, as Go reads it, and
          // so are later groups there.
          lifted = t >= 0 && entries[t].item && entries[t].parent >= 0 && entries[t].column == grp.column &&
                   entries[t].target->IsBlockCollection();
          if (lifted) t = entries[t].parent;
        }
        // Not inside an explicit key whose value's ":" came since: then it
        // goes by the rules below.
        if (t >= 0) {
          for (size_t line = entries[t].line + 1; line < full[i0].line && deeper; line++) {
            std::string_view l = text.substr(pos.LineStart(line), pos.LineStart(line + 1) - pos.LineStart(line));
            size_t k = l.find_first_not_of(" \t");
            if (k != std::string_view::npos && l[k] == ':' && entries[t].column > k &&
                (k + 1 == l.size() || l[k + 1] == ' ' || l[k + 1] == '\t' || l[k + 1] == '\r' || l[k + 1] == '\n'))
              deeper = false;
          }
        }
        // A later group, after a blank line, goes one level up (or, from
        // the top, to what follows), as Go reads it.
        if (deeper && t >= 0 && g > 0 && grp.blank_before && !lifted) t = entries[t].parent;
        if (deeper && t >= 0) {
          Append(entries[t].target->foot_comment, grp.text, grp.blank_before && g == 0 ? "\n\n" : "\n");
          continue;
        }
      }
      if (!deeper && feet && !at_end && prev >= 0 && !grp.blank_before && grp.column < nc &&
          nc < entries[prev].column && !(g + 1 < groups.size() ? groups[g + 1].blank_before : grp.blank_after)) {
        // Less indented than what follows, which closes the entry before
        // it, and right against it: the foot of that entry, as Go reads it
        // ("    c: 1", then "# note" at the margin, then "  e: 3").
        Append(entries[prev].target->foot_comment, grp.text, "\n");
        continue;
      }
      if (deeper) {
        // Nothing above it to hold it.
      } else if (at_end && last && !grp.blank_after && grp.column == 0 && next_document) {
        // At the left margin right before the next "---": the document's
        // foot, as Go has it (the groups above it go by the rules below).
      } else if (feet && !grp.blank_before && (at_end || !last || grp.blank_after)) {
        // Right under the previous entry and apart from the next: its foot.
        int parent = at_end ? -1 : next->parent;
        int t = prev;
        while (t >= 0 && entries[t].parent != parent) t = entries[t].parent;
        if (t < 0) {
          t = prev;
          while (t >= 0 && entries[t].column != nc) t = entries[t].parent;
        }
        if (t >= 0) {
          Append(entries[t].target->foot_comment, grp.text, grp.blank_before ? "\n\n" : "\n");
          continue;
        }
      }
      feet = false;
      if (at_end) {
        doc_parts.push_back(&grp);
      } else {
        heads.push_back(&grp);
        trailing_blank = last && grp.blank_after;
      }
    }
    for (const Group* part : doc_parts) Append(doc->foot_comment, part->text, part->blank_before ? "\n\n" : "\n");
    if (!heads.empty() && next) {
      std::string head;
      for (const Group* h : heads) Append(head, h->text, h->blank_before ? "\n\n" : "\n");
      if (trailing_blank) head += '\n';
      Node* target = HeadTarget(entries, size_t(next - entries.data()));
      bool below = std::any_of(inline_heads.begin(), inline_heads.end(),
                               [&](const auto& h) { return h.first == target && h.second < gap_begin; });
      if (below)
        Append(target->head_comment, head, "\n");
      else
        Prepend(target->head_comment, head);
    }
  }
  AppendLines(text, pos, tail, comments.empty() ? nullptr : &comments.back(), doc->foot_comment);
  if (!leading.empty() && !entries.empty()) Prepend(HeadTarget(entries, 0)->head_comment, leading);
}

}  // namespace platform::yaml::internal
