// YAML reader and writer: any text either fails to read with an error or
// reads into nodes whose written form reads back. Comments never change
// the data: the written text, read without its comments, writes as the
// input read without them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::yaml::ReadAll;
  using platform::yaml::WriteAll;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = ReadAll(text);
  if (!docs) return 0;
  std::string once = WriteAll(*docs);
  auto again = ReadAll(once);
  if (!again) fuzz::Fail("written YAML does not read back", once + "\n" + again.error().Message());

  platform::yaml::ReadOptions bare{.comments = false};
  auto plain = ReadAll(text, bare);
  if (!plain) fuzz::Fail("reads with comments but not without", plain.error().Message());
  auto plain_again = ReadAll(once, bare);
  if (!plain_again) fuzz::Fail("written YAML does not read without comments", once);
  std::string want = WriteAll(*plain), got = WriteAll(*plain_again);
  if (got != want) fuzz::Fail("data changed through the writer", want + "\n--- became ---\n" + got);
  return 0;
}
