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

class Reader;
namespace internal {
// Reads the rest of r's stream for a fault of the text itself, which comes
// before any other error, as when the whole text is checked first.
core::Error ReadRest(Reader& r);
}  // namespace internal

class Reader {
 public:
  // text must outlive the reader (or its reading, after Reset).
  explicit Reader(std::string_view text = {}, ReadOptions options = {});
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Starts over on another text, keeping the buffers of the reading before:
  // one reader serves any number of files.
  void Reset(std::string_view text, ReadOptions options = {});

  // The next document node, or nullptr at the end of the stream. After an
  // error the reader stays failed.
  core::Result<NodePtr> Next();

 private:
  friend core::Error internal::ReadRest(Reader& r);

  struct Impl;
  static std::unique_ptr<Impl>& Spare();
  std::unique_ptr<Impl> impl_;
};

// Every document of the stream.
core::Result<std::vector<NodePtr>> ReadAll(std::string_view text, ReadOptions options = {});

// The first document of text; a document node with no content for an empty
// stream.
core::Result<NodePtr> Read(std::string_view text, ReadOptions options = {});

}  // namespace platform::yaml
