// The deployment targets of recommendation patches share this shape: a
// handler is given each selected recommendation with its downloaded patch
// list, and writes, prints, applies or collects the patches.
//
// The folder holds what the patch and trial-patch commands need beyond the
// service client:
//   - PatchText: the JSON text of one downloaded patch;
//   - EvalPatchFilename and PatchFiles (filename.h, patch_files.h): patch
//     file paths from a brace pattern, kept inside the output directory, and
//     the writing of one file per patch with collisions refused;
//   - CheckedResourceKindName (resource_argument.h): kubectl's resource
//     argument for a patch target, refused unless it is well formed;
//   - GitOpsFilter (gitops_filter.h): a pipeline filter applying collected
//     patch lists to local manifests;
//   - HackHelmValues (helm_values.h): a pipeline turned into the writer of one
//     chart values file.
//
//   PatchListHandler handle = HackHelmValues(pipeline, dir, "values.yaml");
//   ... for each recommendation: if (auto err = handle(name, list)) return err;
//   pipeline.Execute();
#pragma once

#include <functional>
#include <string>

#include "platform/core/result.h"
#include "veltrane-sdk/pkg/api/parameters.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane::command::internal::patch {

using PatchListHandler = std::function<platform::core::Status(const veltrane_sdk::api::RecommendationName& name,
                                                              const veltrane_sdk::model::RecommendationPatchList&)>;

// The patch document as compact JSON text with its members in the order
// the service sent them, as it is given to kubectl and written to files.
std::string PatchText(const veltrane_sdk::model::RecommendationPatchData& patch);

}  // namespace veltrane::command::internal::patch
