// A node filter applying one patch to a resource: strategic-merge and
// merge patches through the toolkit's schema-aware merge (so the resource
// keeps its comments and layout), JSON patches through the RFC 6902 engine.
#pragma once

#include <string>

#include "platform/core/error.h"
#include "platform/kyaml/kio.h"

namespace tessold::filters {

// unsupported patch type: "TYPE"
class UnsupportedPatchError final : public platform::core::ErrorBase {
 public:
  explicit UnsupportedPatchError(std::string patch_type) : patch_type_(std::move(patch_type)) {}
  std::string Message() const override;
  const std::string& patch_type() const { return patch_type_; }

 private:
  std::string patch_type_;
};

struct PatchFilter final : platform::kyaml::NodeFilter {
  // "", "strategic", "merge", "json" or their media types; exact.
  std::string patch_type;
  // YAML or JSON.
  std::string patch_data;

  PatchFilter(std::string type, std::string data) : patch_type(std::move(type)), patch_data(std::move(data)) {}
  // The same node, patched in place.
  platform::core::Result<platform::kyaml::NodePtr> Filter(platform::kyaml::NodePtr node) override;
};

}  // namespace tessold::filters
