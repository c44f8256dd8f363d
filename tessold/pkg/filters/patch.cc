/*
 * Applies one patch to one resource node. The type string picks the route: strategic and merge
 * patches, and the empty type, are merged node into node, while JSON patches run on a decoded
 * value whose result is written back. Another type gives an error quoting it.
 */
#include "tessold/pkg/filters/patch.h"

#include "platform/core/quote.h"
#include "platform/json/patch.h"
#include "platform/json/reader.h"
#include "platform/kyaml/merge.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"

namespace tessold::filters {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace yaml = platform::yaml;

std::string UnsupportedPatchError::Message() const { return "unsupported patch type: " + core::Quote(patch_type_); }

namespace {

core::Result<kyaml::NodePtr> MergePatch(kyaml::NodePtr node, std::string_view data) {
  auto doc = yaml::Read(data, {.comments = false});
  if (!doc) return core::Fail(doc.error());
  if ((*doc)->content.empty()) return node;
  kyaml::NodePtr patch = (*doc)->content[0];
  // Reset before the merge, so that a patch written as JSON does not carry its own style into the
  // resource.
  kyaml::ResetStyle(*patch);
  return kyaml::Merge(std::move(node), *patch, {.prepend = true});
}

core::Result<kyaml::NodePtr> JSONPatch(kyaml::NodePtr node, std::string_view data) {
  // Only a first byte of '[' selects the JSON parser; an operation list written in YAML, or one
  // after leading blanks, goes to the YAML decoder.
  core::Result<platform::value::Value> ops =
      !data.empty() && data[0] == '[' ? platform::json::Parse(data) : yaml::DecodeText(data);
  if (!ops) return core::Fail(ops.error());
  auto doc = yaml::Decode(*node);
  if (!doc) return core::Fail(doc.error());
  auto patched = platform::json::ApplyPatch(*doc, *ops);
  if (!patched) return core::Fail(patched.error());
  kyaml::NodePtr back = yaml::Encode(*patched, {.sort_keys = false});
  // The node is first assigned here, after decoding and patching have succeeded, so a failed patch
  // leaves these fields alone.
  node->kind = back->kind;
  node->tag = back->tag;
  node->style = back->style;
  node->value = back->value;
  node->content = std::move(back->content);
  return node;
}

}  // namespace

core::Result<kyaml::NodePtr> PatchFilter::Filter(kyaml::NodePtr node) {
  if (patch_type.empty() || patch_type == "strategic" || patch_type == "application/strategic-merge-patch+json" ||
      patch_type == "merge" || patch_type == "application/merge-patch+json") {
    return MergePatch(std::move(node), patch_data);
  }
  if (patch_type == "json" || patch_type == "application/json-patch+json")
    return JSONPatch(std::move(node), patch_data);
  return core::Fail(core::MakeError<UnsupportedPatchError>(patch_type));
}

}  // namespace tessold::filters
