// The json and ndjson formats: each resource, or the whole list wrapped in
// one List document, as one line of compact JSON with "<", ">" and "&"
// escaped. Keys keep their document order.
#pragma once

#include <string>
#include <vector>

#include "platform/kyaml/kio.h"
#include "platform/text/output.h"

namespace tessold::writer {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;

struct JSONWriter {
  text::WriteFunc writer;
  bool keep_reader_annotations = false;
  std::vector<std::string> clear_annotations;
  // When set, the list is written as one document of this kind holding
  // the resources as its items.
  std::string wrapping_kind;
  std::string wrapping_api_version;
  // Order the resources by their source path and position first.
  bool sort = false;

  // The annotations are removed from the caller's nodes (and an
  // annotation map emptied by that with them).
  core::Status Write(const kyaml::Nodes& nodes) const;
};

// A new document holding apiVersion, kind and the nodes as its items.
kyaml::NodePtr Wrap(const kyaml::Nodes& nodes, std::string_view api_version, std::string_view kind);

// Stable order by the path annotation, then by the index annotation as a
// number (nodes without them first).
void SortByPathAndIndex(kyaml::Nodes& nodes);

}  // namespace tessold::writer
