// Expansion of source kinds: each kind node in a list is replaced by what
// its reader yields, which may hold kinds again, level after level, until
// nothing changes or the depth runs out. Readers that leave something on
// disk (git checkouts) are cleaned when their level ends, also on errors,
// so that the deeper levels can still read what they fetched.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/kyaml/kio.h"
#include "tessold/pkg/api/kinds.h"

namespace tessold::readers {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// The reader for a kind record (each holding a copy of it).
std::shared_ptr<kyaml::ResourceReader> New(const api::Kind& kind);

// Adjusts (or replaces) the reader made for a node.
using Option = std::function<std::shared_ptr<kyaml::ResourceReader>(const kyaml::NodePtr& node,
                                                                    std::shared_ptr<kyaml::ResourceReader> reader)>;

struct ExpansionFilter {
  int depth = 0;
  std::vector<Option> reader_options;

  core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) const;
};

}  // namespace tessold::readers
