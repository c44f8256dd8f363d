/*
 * Prepares a pipeline so that running it merges recommendation patches into one chart values
 * document. Setup picks the output and adds the filters, the returned handler then queues one
 * reader per patch, and the caller runs the pipeline last.
 */
#include "pkg/command/internal/patch/helm_values.h"

#include "platform/kyaml/stream.h"
#include "platform/url/path.h"
#include "tessold/pkg/pipes/file_writer.h"
#include "tessold/pkg/pipes/helm_values.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace pipes = tessold::pipes;

PatchListHandler HackHelmValues(tessold::filters::Pipeline& pipeline, const std::string& directory,
                                const std::string& name) {
  if (directory != "-") {
    std::vector<pipes::FileReadWriterOption> options{pipes::FileWriterMkdirAll(0700)};
    pipeline.outputs.clear();
    pipeline.outputs.push_back(
        std::make_shared<pipes::FileWriter>(platform::url::path::Join({directory, name}), std::move(options)));
  }
  // These removals are queued ahead of Flatten, so each document loses its resource fields before
  // the merge sees it.
  for (const char* field : {"apiVersion", "kind", "metadata", "spec"}) {
    pipeline.filters.push_back(kyaml::RemoveFieldFilter(field));
  }
  pipeline.filters.push_back(pipes::HelmValues::Flatten());
  return [&pipeline](const veltrane_sdk::api::RecommendationName&,
                     const veltrane_sdk::model::RecommendationPatchList& list) -> core::Status {
    for (const auto& patch : list.patches.value_or(std::vector<veltrane_sdk::model::RecommendationPatchData>{})) {
      // The JSON text is made now and owned by the reader, so the list may be gone by the time the
      // pipeline parses it.
      pipeline.inputs.push_back(std::make_shared<kyaml::ReaderFunc>(
          [text = PatchText(patch)]() -> core::Result<kyaml::Nodes> { return kyaml::ReadStream(text); }));
    }
    return {};
  };
}

}  // namespace veltrane::command::internal::patch
