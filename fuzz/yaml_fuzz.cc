// YAML reader and writer: any text either fails to read with an error or
// reads into nodes whose written form reads back. Comments never change
// the data: the written text, read back, holds the same values as the
// input (where its documents have values: keys that are collections, or
// repeated keys, have none).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::yaml::ReadAll;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = ReadAll(text);
  if (!docs) return 0;
  std::string once = platform::yaml::WriteAll(*docs);
  auto again = ReadAll(once);
  if (!again) fuzz::Fail("written YAML does not read back", once + "\n" + again.error().Message());
  // A first document of nothing but comments is written as Go writes it,
  // so it reads back as none: its comments open the next document.
  size_t dropped = 0;
  if (!docs->empty() && again->size() + 1 == docs->size()) {
    const auto& first = *docs->front();
    bool comments = !first.head_comment.empty() || !first.foot_comment.empty();
    auto value = platform::yaml::Decode(first);
    if (comments && value && value->IsNull() && platform::yaml::Write(first).starts_with("\n")) dropped = 1;
  }
  if (again->size() + dropped != docs->size()) fuzz::Fail("documents lost or gained", once);
  for (size_t i = dropped; i < docs->size(); ++i) {
    auto want = platform::yaml::Decode(*(*docs)[i]);
    if (!want) continue;
    auto got = platform::yaml::Decode(*(*again)[i - dropped]);
    if (!got) fuzz::Fail("written document has no values", once + "\n" + got.error().Message());
    std::string a = platform::yaml::Marshal(*want), b = platform::yaml::Marshal(*got);
    if (a != b)
      fuzz::Fail("data changed through the writer", a + "\n--- became ---\n" + b + "\n--- written ---\n" + once);
  }
  return 0;
}
