// Patch file paths from a brace pattern such as "{ClusterName}/{Kind}_{Name}.json".
//
// The pattern is a text template whose actions are delimited by "{" and "}"
// and which knows six functions without arguments: ClusterName, Namespace,
// APIVersion, Kind, Name and PatchType. The values come from the service or
// from manifests, so each one that the pattern uses is refused when it holds
// a "/" or "\", "..", a NUL or begins with "-": only the pattern's own "/"
// makes folders. The joined and cleaned path must lie under the directory.
//
//   auto path = EvalPatchFilename("out", "{Kind}_{Name}.json", list, patch);   // out/Deployment_web.json
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane::command::internal::patch {

// What the pattern's functions give.
struct FilenameValues {
  std::string cluster_name;
  std::string namespace_;
  std::string api_version;
  std::string kind;
  std::string name;
  std::string patch_type;
};

// The path of the patch in directory; a parse or execution error of the
// pattern is returned as the template engine gives it.
platform::core::Result<std::string> EvalPatchFilename(std::string_view directory, std::string_view pattern,
                                                      const FilenameValues& values);
// Checks a pattern before anything is fetched: it must parse, run and name
// a file inside directory with plain values; the values of each patch are
// still checked when its file is named.
platform::core::Status CheckPatchFilenamePattern(std::string_view directory, std::string_view pattern);
// The values of one patch of a recommendation's list.
platform::core::Result<std::string> EvalPatchFilename(std::string_view directory, std::string_view pattern,
                                                      const veltrane_sdk::model::RecommendationPatchList& list,
                                                      const veltrane_sdk::model::RecommendationPatchData& patch);

}  // namespace veltrane::command::internal::patch
