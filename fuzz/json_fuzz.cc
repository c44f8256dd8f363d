// JSON reader and writer: any text either fails with an error or reads into
// a value whose written form reads back and writes the same again, in every
// number mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

void RoundTrip(std::string_view text, platform::json::NumberMode mode) {
  platform::json::ReadOptions ro;
  ro.numbers = mode;
  auto v = platform::json::Parse(text, ro);
  if (!v) return;
  auto once = platform::json::Write(*v);
  if (!once) return;  // NaN and the like have no JSON form
  auto back = platform::json::Parse(*once, ro);
  if (!back) fuzz::Fail("written JSON does not read back", *once + "\n" + back.error().Message());
  auto twice = platform::json::Write(*back);
  if (!twice) fuzz::Fail("value read back cannot be written", *once);
  if (mode == platform::json::NumberMode::kKubernetes) {
    // A float that prints as an integer ("-0e9" gives "-0") reads back as
    // an integer, as it does in Go: the text settles from the second write.
    auto third = platform::json::Parse(*twice, ro);
    if (!third) fuzz::Fail("written JSON does not read back", *twice);
    once = platform::json::Write(*third);
    if (!once) fuzz::Fail("value read back cannot be written", *twice);
  }
  if (*twice != *once) fuzz::Fail("write differs", *once + "\n--- became ---\n" + *twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RoundTrip(text, platform::json::NumberMode::kExact);
  RoundTrip(text, platform::json::NumberMode::kFloat64);
  RoundTrip(text, platform::json::NumberMode::kKubernetes);
  return 0;
}
