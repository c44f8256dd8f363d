// HackHelmValues turns a pipeline into the writer of one chart values file:
// every recommendation patch becomes one input document, the top-level
// fields apiVersion, kind, metadata and spec are cleared from each, and all
// documents are deep-merged (later scalars and lists win) into one YAML
// document with sorted keys. With no patch collected nothing is written.
//
//   filters::Pipeline p{.outputs = pipes::CommandWriters(io, false)};
//   PatchListHandler handle = HackHelmValues(p, "out", "values.yaml");   // writes out/values.yaml
//   ... handle(name, list) per recommendation, then p.Execute();
#pragma once

#include <string>

#include "pkg/command/internal/patch/handler.h"
#include "tessold/pkg/filters/pipeline.h"

namespace veltrane::command::internal::patch {

// For directory "-" the pipeline's outputs stay as they are; otherwise they
// become one file writer of directory/name, making missing parents with
// permission bits 0700. The pipeline must outlive the handler.
PatchListHandler HackHelmValues(tessold::filters::Pipeline& pipeline, const std::string& directory,
                                const std::string& name);

}  // namespace veltrane::command::internal::patch
