// Writing node trees as YAML text, laid out the way Go's Kubernetes tools
// print it: two-space indentation, the scalar style Go's YAML library picks
// (plain where the text reads back as the same string, quoted otherwise,
// literal blocks for multi-line text), flow collections where a node asks
// for them, comments back in their places and "---" between documents.
// Long lines are never folded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/yaml/node.h"

namespace platform::yaml {

struct WriteOptions {
  int indent = 2;
  // "key:\n  - a" (Go's yaml.v3) when true; "key:\n- a" (the layout of
  // kubectl and sigs.k8s.io/yaml) when false.
  bool indent_sequences = true;
};

// A text as a double-quoted YAML scalar, escaped as the writer escapes one
// (Go's escapes: "\a", "\e", "\N", "\x7F", "\u2028", ...).
std::string DoubleQuoted(std::string_view text);

// Writes one node: a document, or any node as the root of a document.
std::string Write(const Node& node, const WriteOptions& options = {});

// Writes a stream, with "---" lines between the documents.
std::string WriteAll(const std::vector<NodePtr>& documents, const WriteOptions& options = {});

// Appends documents to a stream one at a time.
class Writer {
 public:
  explicit Writer(WriteOptions options = {}) : options_(options) {}
  void Add(const Node& document);
  // The same with options of its own for this document (its sequence
  // indentation, say).
  void Add(const Node& document, const WriteOptions& options);
  const std::string& Text() const { return out_; }
  // The text so far; the writer goes on with an empty buffer, so a long
  // stream can be handed on document by document.
  std::string Take() { return std::exchange(out_, {}); }

 private:
  WriteOptions options_;
  std::string out_;
  bool first_ = true;
};

}  // namespace platform::yaml
