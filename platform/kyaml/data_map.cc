/*
 * Writes values as base64 scalars into a mapping of the node, one key at a time in sorted order.
 */
#include "platform/kyaml/data_map.h"

#include "platform/core/base_encoding.h"

namespace platform::kyaml {

core::Status SetDataMap(Node& node, const std::map<std::string, std::string>& values, std::string_view field) {
  constexpr size_t kLine = 70;
  auto data = EnsureMapping(node, field);
  if (!data) return data.error();
  for (const auto& [key, value] : values) {
    std::string encoded = core::Base64Encoding::Std().Encode(value);
    NodePtr scalar = String("");
    // An encoding of 72 characters becomes lines of 70 and 2; the last append takes only what is
    // left.
    if (encoded.size() >= kLine) {
      std::string lines;
      for (size_t at = 0; at < encoded.size(); at += kLine) {
        lines.append(encoded, at, kLine);
        lines += '\n';
      }
      scalar->value = std::move(lines);
      scalar->style = yaml::kLiteralStyle;
    } else {
      scalar->value = std::move(encoded);
      scalar->style = 0;
    }
    // A failure stops here, with the keys before this one already set.
    if (auto err = SetField(**data, key, std::move(scalar))) return err;
  }
  return {};
}

}  // namespace platform::kyaml
