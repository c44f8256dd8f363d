// The csv format: one row per resource, one cell per column path (a field
// path whose steps may pick list elements, "spec/containers/[name=app]/image"),
// with an optional header row. Mappings, lists and missing fields give
// empty cells.
#pragma once

#include <string>
#include <vector>

#include "platform/kyaml/kio.h"
#include "platform/text/output.h"

namespace tessold::writer {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;

struct CSVWriter {
  text::WriteFunc writer;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> columns;

  core::Status Write(const kyaml::Nodes& nodes) const;
};

}  // namespace tessold::writer
