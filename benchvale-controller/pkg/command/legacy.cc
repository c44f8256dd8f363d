/*
 * Spots Experiment documents whose API group is the legacy one and warns about them as they pass
 * through a pipeline. The test for one document is kept apart from the filter that prints.
 */
#include "benchvale-controller/pkg/command/legacy.h"

#include "ambrell/pkg/veltrane/profile.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "platform/kyaml/rnode.h"

namespace benchvale_controller::command {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

std::optional<std::string> LegacyExperimentWarning(const platform::yaml::Node& node) {
  if (kyaml::FieldString(node, "kind") != "Experiment") return std::nullopt;
  std::string_view api_version = kyaml::FieldString(node, "apiVersion");
  size_t slash = api_version.find('/');
  // An apiVersion without a slash, such as "v1", has no group and cannot be legacy. Otherwise the
  // part before the slash must match exactly.
  if (slash == std::string_view::npos || api_version.substr(0, slash) != ambrell::veltrane::kLegacyProductDomain) {
    return std::nullopt;
  }
  return vlio::DocumentName(node) + " is of the legacy version " + std::string(api_version.substr(slash + 1)) +
         " and is not read; run `veltrane fix` first";
}

std::shared_ptr<kyaml::ResourceFilter> WarnLegacyExperiments(std::ostream& err) {
  // The stream is captured by reference, so it must outlive the filter.
  return std::make_shared<kyaml::FilterFunc>([&err](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
    for (const kyaml::NodePtr& n : nodes) {
      if (auto warning = LegacyExperimentWarning(*n)) err << "Warning: " << *warning << "\n" << std::flush;
    }
    return nodes;
  });
}

}  // namespace benchvale_controller::command
