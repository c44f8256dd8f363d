// Resource streams: YAML document text into resource nodes and back.
//
// The reader takes every document of a stream as one resource, unwraps a
// "List" document into its items, and by default notes each resource's
// position (the index annotations) and, when given, its source file (the
// path annotations). Aliases can be replaced by copies of what they refer
// to, for consumers that edit nodes one by one; how many nodes such copies
// may add is capped, and so is the number of nodes one gathering run may
// hold in total (a NodeBudget shared by its readers), so that a small
// hostile document cannot exhaust memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/kyaml/rnode.h"

namespace platform::kyaml {

// A count of nodes shared by the readers of one run; thread-safe.
class NodeBudget {
 public:
  static constexpr size_t kDefaultLimit = 5'000'000;
  explicit NodeBudget(size_t limit = kDefaultLimit) : limit_(limit) {}
  // Takes n nodes from the budget; fails once the run would hold more
  // than the limit.
  core::Status Charge(size_t n);
  size_t Used() const { return used_.load(); }
  size_t Limit() const { return limit_; }

 private:
  size_t limit_;
  std::atomic<size_t> used_{0};
};

struct StreamOptions {
  // Set the index annotations (both spellings) to the resource's position
  // in the stream, counting from 0.
  bool index_annotations = true;
  // When not empty: set the path annotations (both spellings) to this.
  std::string path;
  // A document whose kind is "List" yields its items.
  bool unwrap_lists = true;
  // Replace aliases by copies of their anchored nodes.
  bool expand_aliases = false;
  // Nodes that alias copies may add to one stream at most.
  size_t max_alias_nodes = 100'000;
  // Keep comments.
  bool comments = true;
  // Optional run-wide cap on the number of nodes read.
  NodeBudget* budget = nullptr;
};

// The resources of a stream, in document order. Empty documents add
// nothing; an item of a List that is not a mapping (a null, say) is an
// error.
core::Result<Nodes> ReadStream(std::string_view text, const StreamOptions& options = {});

struct StreamWriteOptions {
  // Remove the path and index annotations before writing (the nodes are
  // left as they were).
  bool strip_reader_annotations = true;
  // "key:\n  - a" when true; "key:\n- a" as Kubernetes tools print it.
  bool indent_sequences = false;
};

// The resources as YAML documents separated by "---" lines.
std::string WriteStream(const Nodes& nodes, const StreamWriteOptions& options = {});

// Copies of anchored nodes in place of the aliases below node (anchors
// dropped); fails when that would add more than limit nodes or an alias
// refers to a node that contains it.
core::Status ExpandAliases(NodePtr& node, size_t limit);

// The number of nodes in the tree under node (aliases count as one).
size_t CountNodes(const Node& node);

}  // namespace platform::kyaml
