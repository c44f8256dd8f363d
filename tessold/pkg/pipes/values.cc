/*
 * Turns in-memory values into readers of nodes. Encode converts at once and hands over finished
 * nodes; EncodeJSON keeps the values and converts them on each Read, which can then return an
 * encoding error.
 */
#include "tessold/pkg/pipes/values.h"

#include "platform/json/writer.h"
#include "platform/yaml/reader.h"

namespace tessold::pipes {

std::shared_ptr<kyaml::ResourceReader> Encode(std::vector<platform::value::Value> values) {
  kyaml::Nodes nodes;
  for (const auto& v : values) nodes.push_back(platform::yaml::Encode(v));
  return std::make_shared<kyaml::NodesReader>(std::move(nodes));
}

std::shared_ptr<kyaml::ResourceReader> EncodeJSON(std::vector<platform::value::Value> values) {
  return std::make_shared<kyaml::ReaderFunc>([values = std::move(values)]() -> core::Result<kyaml::Nodes> {
    kyaml::Nodes nodes;
    for (const auto& v : values) {
      auto json = platform::json::Write(v);
      if (!json) return core::Fail(json.error());
      // JSON text is read by the YAML reader, which yields a document whose first child is the
      // value's node.
      auto doc = platform::yaml::Read(*json, {.comments = false});
      if (!doc) return core::Fail(doc.error());
      if ((*doc)->content.empty()) continue;
      kyaml::NodePtr node = (*doc)->content[0];
      // Otherwise the node would print with JSON's braces and quotes.
      kyaml::ResetStyle(*node);
      nodes.push_back(std::move(node));
    }
    return nodes;
  });
}

core::Status CountMismatch(size_t values, size_t nodes) {
  return core::New(fmt::format("document count mismatch, expected {}, got {}", values, nodes));
}

}  // namespace tessold::pipes
