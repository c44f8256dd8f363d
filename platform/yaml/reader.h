// Reading YAML text into node trees.
//
// A Reader walks a stream of documents and hands out one document node at a
// time, with comments attached as head, line and foot comments where a
// person reading the file would place them. Errors name the line, in the
// form Go tools print ("yaml: line 3: mapping values are not allowed in this
// context"). Text that is not UTF-8, or that holds characters YAML does not
// allow (control characters, NUL), is refused rather than read in part.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/yaml/node.h"

namespace platform::yaml {

struct ReadOptions {
  // Keep comments in the tree; off for readers that only want data.
  bool comments = true;
  // Refuse a mapping that repeats a scalar key. Off by default: a node tree
  // keeps repeated keys, as Go's node decoding does, and decoding into
  // values refuses them.
  bool reject_duplicate_keys = false;
};

class Reader {
 public:
  // text must outlive the reader.
  explicit Reader(std::string_view text, ReadOptions options = {});
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next document node, or nullptr at the end of the stream. After an
  // error the reader stays failed.
  core::Result<NodePtr> Next();

 private:
  friend core::Result<std::vector<NodePtr>> ReadAll(std::string_view text, ReadOptions options);
  // With check_later, documents may come before the text is known to be
  // valid YAML; ReadAll asks at the end.
  Reader(std::string_view text, ReadOptions options, bool check_later);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every document of the stream.
core::Result<std::vector<NodePtr>> ReadAll(std::string_view text, ReadOptions options = {});

// The first document of text; a document node with no content for an empty
// stream.
core::Result<NodePtr> Read(std::string_view text, ReadOptions options = {});

}  // namespace platform::yaml
