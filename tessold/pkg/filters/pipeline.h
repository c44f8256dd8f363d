// A pipeline of resource stages: the inputs are read in order and their
// lists concatenated, the filters applied in order, and the outputs given
// the final list. The frame in which readers that run a program (charts,
// clusters) and commands that write manifests run their stages.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/result.h"
#include "platform/kyaml/kio.h"

namespace tessold::filters {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

struct Pipeline {
  std::vector<std::shared_ptr<kyaml::ResourceReader>> inputs;
  std::vector<std::shared_ptr<kyaml::ResourceFilter>> filters;
  std::vector<std::shared_ptr<kyaml::ResourceWriter>> outputs;
  // Keep filtering and writing although the list became empty. Without
  // it, the filters after one that leaves nothing are skipped (the first
  // filter always runs, so a filter that makes resources of its own gets
  // its turn).
  bool continue_on_empty_result = false;

  // The final list, with empty annotation maps removed.
  core::Result<kyaml::Nodes> Read() const;
  // Read, then every output in order (nothing is written for an empty list
  // unless continue_on_empty_result).
  core::Status Execute() const;
};

}  // namespace tessold::filters
