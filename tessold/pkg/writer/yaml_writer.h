// The yaml format: resources as YAML documents separated by "---" lines,
// two-space indentation, sequences indented compactly unless the document
// was read with wide indentation. A single resource read from a ".json"
// file is written back as indented JSON. Documents are handed to the output
// in pieces as they are rendered, so a long list is never held twice.
#pragma once

#include <string>
#include <vector>

#include "platform/kyaml/kio.h"
#include "platform/text/output.h"

namespace tessold::writer {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;

// The readers' annotations that outputs drop unless asked to keep them.
inline constexpr std::string_view kReaderAnnotations[] = {kyaml::kIndexAnnotation, kyaml::kLegacyIndexAnnotation,
                                                          kyaml::kSeqIndentAnnotation};

struct YAMLWriter {
  text::WriteFunc writer;
  bool keep_reader_annotations = false;
  std::vector<std::string> clear_annotations;

  // The caller's nodes are not changed.
  core::Status Write(const kyaml::Nodes& nodes) const;
};

// Whether a resource came from a file whose name ends in ".json".
bool ReadFromJSONFile(const kyaml::Node& node);

// The annotation keys a yaml, json or ndjson output removes.
std::vector<std::string_view> AnnotationsToRemove(bool keep_reader_annotations,
                                                  const std::vector<std::string>& clear_annotations);

// Puts back the blank lines that separated the top-level entries of each
// document in its source (a document read from text knows its lines), by
// prefixing head comments with line feeds. Changes the nodes in place;
// nodes built in memory are left alone.
void RestoreVerticalWhiteSpace(const kyaml::Nodes& nodes);

}  // namespace tessold::writer
