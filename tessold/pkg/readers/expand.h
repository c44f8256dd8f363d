// Expansion of source kinds: each kind node in a list is replaced by what
// its reader yields, which may hold kinds again, level after level, until
// nothing changes or the depth runs out. Readers that leave something on
// disk (git checkouts) are cleaned when their level ends, also on errors,
// so that the deeper levels can still read what they fetched.
//
// What a download, a git checkout, a chart rendering or a cluster listing
// yields is remote content: a source kind found in it may name other
// remote sources, and local paths only inside the checkout it came from,
// but never local files elsewhere, standard input, Secret files, env files
// or cluster reads. Only the command line and local files may name those.
// Nor does remote content keep path annotations: only nodes read from
// local files leave the expansion naming a file, so a writer that rewrites
// files in place never takes a downloaded document for a local one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "platform/kyaml/kio.h"
#include "tessold/pkg/api/kinds.h"

namespace tessold::readers {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// The reader for a kind record (each holding a copy of it); null for none.
// env holds the variables readers take (JSONNET_PATH, the variables an env
// file names).
std::shared_ptr<kyaml::ResourceReader> New(const api::Kind& kind, const core::Environment& env = {});

// A reader that yields the node it was made for, unchanged: nodes of other
// groups, and kinds that are not to be expanded.
class SelfReader final : public kyaml::ResourceReader {
 public:
  explicit SelfReader(kyaml::NodePtr node) : node_(std::move(node)) {}
  core::Result<kyaml::Nodes> Read() override { return kyaml::Nodes{node_}; }

 private:
  kyaml::NodePtr node_;
};

// Adjusts (or replaces) the reader made for a node.
using Option = std::function<std::shared_ptr<kyaml::ResourceReader>(const kyaml::NodePtr& node,
                                                                    std::shared_ptr<kyaml::ResourceReader> reader)>;

// Where a node came from: the command line or local files, or remote
// content, which may lie in a local directory (a checkout).
struct Origin {
  bool remote = false;
  std::string root;
  // What the content came from, for messages.
  std::string from;
};

struct ExpansionFilter {
  int depth = 0;
  // What the readers made during expansion read of the environment.
  core::Environment environment;
  std::vector<Option> reader_options;

  core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) const;

 private:
  core::Result<kyaml::Nodes> Expand(kyaml::Nodes nodes, std::vector<Origin> origins, int depth) const;
};

}  // namespace tessold::readers
