#include "platform/core/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform::core {
namespace {

TEST(FileTest, ReadFile) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "core_file_test";
  std::filesystem::create_directories(dir);
  const std::string bytes("a\0b\r\n\xff", 6);
  const std::filesystem::path file = dir / "data.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  std::ofstream(dir / "empty");

  EXPECT_EQ(ReadFile(file.string()).value_or("<error>"), bytes);
  EXPECT_EQ(ReadFile((dir / "empty").string()).value_or("<error>"), "");
  const std::string missing = (dir / "missing").string();
  EXPECT_EQ(ReadFile(missing).error().Message(), "cannot open " + missing);
  Result<std::string> d = ReadFile(dir.string());
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().Message(), "cannot read " + dir.string());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::core
