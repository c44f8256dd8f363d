#include "platform/core/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace platform::core {
namespace {

// The folder is new, private to this user and named as asked; a folder
// that cannot be made says where and why.
TEST(MakeTempDirTest, APrivateNewFolderOrWhyNot) {
  auto a = MakeTempDir("/tmp", "core-temp-");
  auto b = MakeTempDir("/tmp", "core-temp-");
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->starts_with("/tmp/core-temp-")) << *a;
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove(*a);
  std::filesystem::remove(*b);

  auto missing = MakeTempDir("/nonexistent-folder", "x-");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "mkdtemp /nonexistent-folder/x-XXXXXX: No such file or directory");
}

}  // namespace
}  // namespace platform::core
