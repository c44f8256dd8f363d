// Readers over in-memory values, for commands that print their own records
// through the resource writer.
#pragma once

#include <vector>

#include "platform/kyaml/kio.h"
#include "platform/value/value.h"

namespace tessold::readers {

namespace kyaml = platform::kyaml;

// Each value becomes one document through its YAML form (maps with their
// keys sorted as Go's YAML library sorts them); a node is taken as it is.
std::shared_ptr<kyaml::ResourceReader> Encode(std::vector<platform::value::Value> values);
std::shared_ptr<kyaml::ResourceReader> Encode(kyaml::Nodes nodes);

// Each value is encoded as JSON and read back as one document in block
// style; an encoding or decoding error ends the read.
std::shared_ptr<kyaml::ResourceReader> EncodeJSON(std::vector<platform::value::Value> values);

}  // namespace tessold::readers
