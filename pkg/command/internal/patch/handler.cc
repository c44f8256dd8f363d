#include "pkg/command/internal/patch/handler.h"

#include "platform/json/writer.h"

namespace veltrane::command::internal::patch {

std::string PatchText(const veltrane_sdk::model::RecommendationPatchData& patch) {
  // Texts are kept as the service sent them (no HTML escaping); a value
  // read from JSON always writes back.
  auto text = platform::json::Write(patch.patch.value, {.escape_html = false});
  return text ? *text : std::string("null");
}

}  // namespace veltrane::command::internal::patch
