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

TEST(FileTest, WriteFileAtomicReplacesALinksTargetAndNeverWidensTheMode) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "core_atomic_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  const std::string target = (dir / "sub" / "file").string();
  ASSERT_FALSE(WriteFileAtomic(target, "one", 0640));
  EXPECT_EQ((std::filesystem::status(target).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  std::filesystem::create_symlink("sub/file", dir / "link");
  EXPECT_EQ(ResolveLinks((dir / "link").string()).value_or(""), (dir / "sub/file").string());
  // Written through the link with a narrower ceiling: the group loses read.
  ASSERT_FALSE(WriteFileAtomic((dir / "link").string(), "two", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(target).value_or(""), "two");
  EXPECT_EQ((std::filesystem::status(target).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A loop of links is an error, not a hang.
  std::filesystem::create_symlink("loop2", dir / "loop1");
  std::filesystem::create_symlink("loop1", dir / "loop2");
  EXPECT_TRUE(WriteFileAtomic((dir / "loop1").string(), "x"));
  // A folder is not replaced.
  EXPECT_TRUE(WriteFileAtomic((dir / "sub").string(), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::core
