// Node filters that the migration of legacy manifests composes: renaming a
// field (merging into one that has the new name already), clearing a
// prefix or a marker comment, running filters on every node a path with
// list selectors picks, and moving label and annotation keys from the
// legacy prefix to the current one.
#pragma once

#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/kyaml/node_filters.h"

namespace benchvale_controller::vlio {

namespace kyaml = platform::kyaml;

// Renames the key From of a mapping to To, in place. When To exists
// already the two values merge: mappings key by key (From's value wins a
// shared key, so no key appears twice), lists element by element; a
// scalar merged with anything else is refused, so that nothing is lost.
// Gives the value, nothing when From is absent.
struct FieldRenamer {
  std::string from;
  std::string to;
  platform::core::Result<kyaml::NodePtr> Filter(const kyaml::NodePtr& node) const;
};

// Removes the prefix from a scalar; nothing when it does not start with it.
struct PrefixClearer {
  std::string value;
  platform::core::Result<kyaml::NodePtr> Filter(const kyaml::NodePtr& node) const;
};

// Clears the comments of the key Name that equal the given ones; gives the
// key's value, or the mapping when it has no such key.
struct CommentClearer {
  std::string name;
  std::string line_comment;
  std::string head_comment;
  std::string foot_comment;
  platform::core::Result<kyaml::NodePtr> Filter(const kyaml::NodePtr& node) const;
};

// Runs the filters on every node the path picks. A path element is a key,
// or a list selector "[key=regexp]" (elements that have key, with a value
// whose YAML text contains a match) or "[=regexp]" (elements whose own
// text contains a match). Gives the node it was handed.
struct TeeMatchedFilter {
  std::vector<std::string> path;
  std::vector<kyaml::NodeFn> filters;
  platform::core::Result<kyaml::NodePtr> Filter(const kyaml::NodePtr& node) const;
};

// Moves label and annotation keys of the legacy product domain to the
// current one; values never change.
struct MigrateMetadataFilter {
  platform::core::Result<kyaml::NodePtr> Filter(const kyaml::NodePtr& node) const;
};

// A filter value as a node function.
template <class F>
kyaml::NodeFn Fn(F filter) {
  return [f = std::move(filter)](const kyaml::NodePtr& n) { return f.Filter(n); };
}

// The legacy product domain with its "/" and the current one with its "/".
std::string LegacyPrefix();
std::string CurrentPrefix();

}  // namespace benchvale_controller::vlio
