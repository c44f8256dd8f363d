// The end of a resource pipeline that turns manifests into the tooling's
// records: experiment and trial documents of the current API version
// become typed records, other documents generic data, and a document that
// does not fit its record stays as its JSON text.
//
//   ObjectList list;
//   pipeline.outputs = {&list};   ... then list.Experiments()
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/kyaml/kio.h"
#include "platform/value/value.h"

namespace benchvale_controller::vlio {

// One document, held in exactly one form.
struct RawExtension {
  std::optional<api::v1beta2::Experiment> experiment;
  std::optional<api::v1beta2::Trial> trial;
  // Any other document, as data.
  std::optional<platform::value::Value> object;
  // A document of a typed kind that does not decode into its record.
  std::string raw;
};

// The document as a record; a document without kind fails.
platform::core::Result<RawExtension> ConvertYAMLToJSON(const platform::yaml::Node& node);

class ObjectList final : public platform::kyaml::ResourceWriter {
 public:
  std::vector<RawExtension> items;

  // Appends every node in order; the first failure ends it, with the
  // earlier nodes' items kept.
  platform::core::Status Write(const platform::kyaml::Nodes& nodes) override;
};

}  // namespace benchvale_controller::vlio
