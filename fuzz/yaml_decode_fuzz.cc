// YAML decoding into values and encoding back: any text either fails with
// an error, or decodes into values whose YAML decodes to the same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/yaml/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = platform::yaml::DecodeAll(text);
  if (!docs) return 0;
  for (const auto& doc : *docs) {
    std::string once = platform::yaml::Marshal(doc);
    auto back = platform::yaml::DecodeText(once);
    if (!back) fuzz::Fail("encoded YAML does not decode", once + "\n" + back.error().Message());
    std::string twice = platform::yaml::Marshal(*back);
    if (twice != once) fuzz::Fail("value changed through YAML", once + "\n--- became ---\n" + twice);
  }
  return 0;
}
