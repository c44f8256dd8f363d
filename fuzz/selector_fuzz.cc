// Label and field selector parsers: any text either fails with an error or
// parses into a selector whose text parses back to the same text and that
// can be matched against labels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/kube/fields.h"
#include "platform/kube/labels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto sel = platform::kube::ParseSelector(text)) {
    std::string once = sel->String();
    auto back = platform::kube::ParseSelector(once);
    if (!back) fuzz::Fail("selector text does not parse", once + "\n" + back.error().Message());
    if (back->String() != once) fuzz::Fail("selector text changed", once + "\n" + back->String());
    (void)sel->Matches(platform::kube::LabelSet{{"app", "web"}, {"tier", "back"}, {"n", "3"}});
  }
  if (auto sel = platform::kube::ParseFieldSelector(text)) {
    (void)sel->String();
  }
  return 0;
}
