// The bridge between manifests and the tooling's records. Experiment,
// Trial and Application documents of the current API versions become typed
// records, other documents generic data, and a document that does not fit
// its record stays as its JSON text, with the reason kept. Records go back
// to nodes with their apiVersion and kind, integers as integers.
//
//   ObjectList list;
//   pipeline.outputs = {&list};   ... then list.items[i].experiment
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "benchvale-controller/pkg/application/api/apps/v1alpha1/types.h"
#include "platform/core/result.h"
#include "platform/kyaml/format.h"
#include "platform/kyaml/kio.h"
#include "platform/value/value.h"

namespace benchvale_controller::vlio {

// One document, held in exactly one form.
struct RawExtension {
  std::optional<api::v1beta2::Experiment> experiment;
  std::optional<api::v1beta2::Trial> trial;
  std::optional<application::api::apps::v1alpha1::Application> application;
  // Any other document, as data.
  std::optional<platform::value::Value> object;
  // A document of a typed kind that does not decode into its record, and
  // why it does not.
  std::string raw;
  platform::core::Status conversion_error;
};

// Where a document came from, for errors: its file and its kind and name
// ("exp.yaml: Experiment \"web\"").
std::string DocumentName(const platform::yaml::Node& node);

// Whether the manifest scheme has a typed record for the kind.
bool IsTypedKind(std::string_view api_version, std::string_view kind);

// The document as a record; a document without kind fails.
platform::core::Result<RawExtension> ConvertYAMLToJSON(const platform::yaml::Node& node);

// A record back to a node: apiVersion and kind from the scheme for typed
// records, keys in name order, integers kept exact, empty creation times
// and empty "resources" removed. A raw document is read from its text.
platform::core::Result<platform::kyaml::NodePtr> ConvertJSONToYAML(const RawExtension& object);

// Decodes the node into target with exact key matching; unknown keys are
// ignored.
template <class T>
platform::core::Status DecodeYAMLToJSON(const platform::yaml::Node& node, T& target);

class ObjectList final : public platform::kyaml::ResourceWriter {
 public:
  std::vector<RawExtension> items;

  // Appends every node in order; the first failure ends it, with the
  // earlier nodes' items kept.
  platform::core::Status Write(const platform::kyaml::Nodes& nodes) override;
};

// Records read as nodes, the start of a pipeline.
class ObjectSlice final : public platform::kyaml::ResourceReader {
 public:
  std::vector<RawExtension> items;

  platform::core::Result<platform::kyaml::Nodes> Read() override;
};

// The field order of formatted manifests: the toolkit's ranks plus the
// fields of the experiment, trial and application records.
const platform::kyaml::FieldPriorities& FieldOrder();
// Formats every document that has apiVersion and kind in that order; a
// document annotated "config.kubernetes.io/formatting: none" is left alone.
platform::core::Status FormatDocument(platform::yaml::Node& node);
std::shared_ptr<platform::kyaml::ResourceFilter> FormatFilter();

namespace detail {
platform::core::Result<std::string> NodeJSON(const platform::yaml::Node& node);
}

template <class T>
platform::core::Status DecodeYAMLToJSON(const platform::yaml::Node& node, T& target);

}  // namespace benchvale_controller::vlio

#include "platform/json/reader.h"

template <class T>
platform::core::Status benchvale_controller::vlio::DecodeYAMLToJSON(const platform::yaml::Node& node, T& target) {
  auto json = detail::NodeJSON(node);
  if (!json) return json.error();
  platform::json::DecodeOptions options;
  options.bind.case_insensitive = false;
  options.read.numbers = platform::json::NumberMode::kKubernetes;
  return platform::json::Unmarshal(*json, target, options);
}
