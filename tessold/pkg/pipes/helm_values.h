// Chart values maps: a deep merge, and the filter that flattens a list of
// values documents into one (later documents win).
#pragma once

#include <memory>

#include "platform/kyaml/kio.h"
#include "platform/value/value.h"

namespace tessold::pipes {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

struct HelmValues {
  // Every entry of a, then every entry of b: maps under the same key merge,
  // anything else from b replaces or adds. Neither input changes.
  static platform::value::Value MergeMaps(const platform::value::Value& a, const platform::value::Value& b);

  // Decodes every node into a map, merges them in list order and yields one
  // new mapping node of the result, keys sorted.
  static std::shared_ptr<kyaml::ResourceFilter> Flatten();
};

}  // namespace tessold::pipes
