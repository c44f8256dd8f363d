#include "pkg/command/internal/patch/handler.h"

#include "platform/json/writer.h"

namespace veltrane::command::internal::patch {

namespace {

// Compact JSON with object members in the order they were read, so that a
// patch is passed on as the service wrote it rather than re-sorted.
void AppendInOrder(std::string& out, const platform::value::Value& v) {
  if (v.IsMap()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : v.AsMap()) {
      if (!first) out += ',';
      first = false;
      platform::json::AppendString(out, key, false);
      out += ':';
      AppendInOrder(out, item);
    }
    out += '}';
  } else if (v.IsList()) {
    out += '[';
    for (size_t i = 0; i < v.AsList().size(); ++i) {
      if (i) out += ',';
      AppendInOrder(out, v.AsList()[i]);
    }
    out += ']';
  } else if (platform::json::Append(out, v, {.escape_html = false})) {
    // Values read from JSON always write back; anything else is no patch.
    out += "null";
  }
}

}  // namespace

std::string PatchText(const veltrane_sdk::model::RecommendationPatchData& patch) {
  std::string out;
  AppendInOrder(out, patch.patch.value());
  return out;
}

}  // namespace veltrane::command::internal::patch
