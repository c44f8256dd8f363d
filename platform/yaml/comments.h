// Placing comments on the nodes of one document. Internal to this library.
//
// The reader records where each node sits; this pass finds the comments in
// the document's text and hands each to the node a person would say it
// belongs to: a comment on the same line as a node is its line comment,
// comment lines just before an entry are its head comment, and comment lines
// after an entry, at its indentation or deeper, are its foot comment.
// Comments above the first entry that are set apart by a blank line belong
// to the document, as do those after a blank line at its end.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/yaml/libyaml.h"
#include "platform/yaml/node.h"

namespace platform::yaml::internal {

// Where a scalar's text lies; a '#' inside is not a comment.
struct Span {
  size_t begin, end;  // byte offsets
};

// A node that ends on a line: scalars, aliases, flow collections.
struct Ender {
  size_t line;  // 0-based
  size_t end;   // byte offset just past the node
  Node* node;
};

// A key of a block mapping or an item of a block sequence.
struct Entry {
  size_t offset;      // byte offset where it starts
  size_t line;        // 0-based line where it starts
  size_t column;      // 0-based column of its collection
  Node* target;       // the node that takes head and foot comments
  int parent;         // the entry that holds this one's collection, or -1
  bool item = false;  // an item of a sequence, not a key
};

struct DocumentLayout {
  size_t begin = 0, end = 0;   // byte range of the document's text
  Node* root = nullptr;        // the document node
  std::vector<Span> spans;     // in text order
  std::vector<Ender> enders;   // in document order
  std::vector<Entry> entries;  // in document order
};

void AttachComments(std::string_view text, const Positions& positions, DocumentLayout& layout);

}  // namespace platform::yaml::internal
