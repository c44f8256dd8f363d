/*
 * Writes values as YAML documents by way of their JSON data and a node tree whose styles are
 * cleared before printing.
 */
#include "pkg/command/internal/shared/plain_yaml_encoder.h"

#include "platform/json/writer.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/writer.h"

namespace veltrane::command::internal::shared {

void ResetStyle(platform::yaml::Node& node) {
  node.style = 0;
  for (auto& child : node.content)
    if (child) ResetStyle(*child);
}

platform::core::Status PlainYAMLEncoder::Encode(const platform::value::Value& v) {
  // Conversion comes before any output, so a failure here writes nothing and does not count as the
  // first document.
  auto data = platform::json::ToData(v);
  if (!data) return data.error();
  // Sorting is off so that keys stay in the order of the JSON data.
  platform::yaml::NodePtr tree = platform::yaml::Encode(*data, {.sort_keys = false});
  ResetStyle(*tree);
  std::string text = platform::yaml::Write(*tree, {.indent = indent_, .indent_sequences = false});
  if (!first_) out_ << "---\n";
  first_ = false;
  out_ << text;
  if (!out_) return platform::core::New("yaml: write failed");
  return {};
}

std::unique_ptr<PlainYAMLEncoder> NewPlainYAMLEncoder(std::ostream& out) {
  return std::make_unique<PlainYAMLEncoder>(out);
}

}  // namespace veltrane::command::internal::shared
