/*
 * Chooses between the JSON and YAML parsers by one character; empty or all-blank text goes to
 * YAML.
 */
#include "platform/kube/document.h"

#include "platform/json/reader.h"
#include "platform/yaml/convert.h"

namespace platform::kube {

core::Result<value::Value> ParseDocument(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) return json::Parse(text);
  return yaml::DecodeText(text);
}

}  // namespace platform::kube
