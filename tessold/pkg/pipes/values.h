// In-memory values turned into resource nodes and back, for commands that
// print their own records through the resource writer or read a record
// given as a manifest.
//
//   auto reader = Encode({record_value});          // a node per value
//   Workload w; auto writer = Decode(w);            // fills w from one node
#pragma once

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "platform/json/reader.h"
#include "platform/kyaml/kio.h"
#include "platform/value/record.h"
#include "platform/value/value.h"
#include "platform/yaml/convert.h"

namespace tessold::pipes {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// Each value becomes one node by the YAML encoder's rules for its type
// (map keys sorted as Go's YAML library sorts them).
std::shared_ptr<kyaml::ResourceReader> Encode(std::vector<platform::value::Value> values);

// Each value is encoded as JSON by its JSON field rules and read back as
// one node in block style with plain scalars where possible.
std::shared_ptr<kyaml::ResourceReader> EncodeJSON(std::vector<platform::value::Value> values);

// "document count mismatch, expected %d, got %d"
core::Status CountMismatch(size_t values, size_t nodes);

// A writer that decodes node i into target i with decode_one(node,
// target); the counts must match. Earlier targets stay filled after a
// failure.
template <class DecodeOne, class... T>
std::shared_ptr<kyaml::ResourceWriter> DecodingWriter(DecodeOne decode_one, T&... targets) {
  return std::make_shared<kyaml::WriterFunc>([decode_one, &targets...](const kyaml::Nodes& nodes) -> core::Status {
    if (nodes.size() != sizeof...(T)) return CountMismatch(sizeof...(T), nodes.size());
    size_t i = 0;
    core::Status err;
    auto one = [&](auto& target) {
      if (!err) err = decode_one(*nodes[i++], target);
    };
    (one(targets), ...);
    return err;
  });
}

// Node i decoded into target i by the YAML decoder's rules.
template <class... T>
std::shared_ptr<kyaml::ResourceWriter> Decode(T&... targets) {
  return DecodingWriter(
      [](const kyaml::Node& node, auto& target) -> core::Status {
        auto v = platform::yaml::Decode(node);
        return v ? platform::yaml::WrapBindError(platform::value::FromValue(*v, target)) : v.error();
      },
      targets...);
}

// The same through each node's JSON form and the JSON decoder's rules.
template <class... T>
std::shared_ptr<kyaml::ResourceWriter> DecodeJSON(T&... targets) {
  return DecodingWriter(
      [](const kyaml::Node& node, auto& target) -> core::Status {
        auto json = kyaml::ToJSON(node);
        return json ? platform::json::Unmarshal(*json, target) : json.error();
      },
      targets...);
}

}  // namespace tessold::pipes
