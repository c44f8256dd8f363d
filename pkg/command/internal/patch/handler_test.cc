#include "pkg/command/internal/patch/handler.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace veltrane::command::internal::patch {
namespace {

// A patch goes on as the service wrote it: members in their order, numbers
// in their own text, no HTML escaping.
TEST(PatchText, KeepsTheServicesForm) {
  for (std::string text : {R"({"spec":{"replicas":2,"a":[1.50,{"z":null,"b":true}]},"metadata":{"x":"<&>"}})",
                           R"([{"op":"replace","path":"/spec/replicas","value":1e3}])", R"("text")", "null"}) {
    veltrane_sdk::model::RecommendationPatchData d;
    d.patch = *platform::json::Parse(text);
    EXPECT_EQ(PatchText(d), text);
  }
}

}  // namespace
}  // namespace veltrane::command::internal::patch
