/*
 * Exercises PatchFiles on a real scratch directory: file contents, permission bits, the refusal of
 * a repeated path and a failing parent directory. One PatchFiles value is used throughout, because
 * the refusal depends on the paths it remembers from earlier writes.
 */
#include "pkg/command/internal/patch/patch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pkg/command/internal/patch/test_util.h"

namespace veltrane::command::internal::patch {
namespace {

namespace core = platform::core;

unsigned Mode(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(PatchFiles, WritesExactBytesWithModesAndRefusesASecondPatchForOneFile) {
  testing::ScratchDir dir;
  // The umask takes bits away from the modes of new files and folders, so it is fixed here; 022
  // leaves both 0700 and 0644 intact.
  mode_t old = ::umask(022);
  PatchFiles files;
  std::string path = dir.Path("out/c1/web.json");
  ASSERT_FALSE(files.Write(path, "Deployment/web of c1/shop", R"({"spec":{"replicas":2}})"));
  ASSERT_FALSE(files.Write(dir.Path("out/c1/api.json"), "Deployment/api of c1/shop", "{}"));
  EXPECT_EQ(dir.Read("out/c1/web.json"), R"({"spec":{"replicas":2}})");
  EXPECT_EQ(Mode(dir.Path("out")), 0700u);
  EXPECT_EQ(Mode(dir.Path("out/c1")), 0700u);
  EXPECT_EQ(Mode(path), 0644u);

  // Same path but another cluster's target: the message must name the earlier target first, then
  // this one.
  core::Status err = files.Write(path, "Deployment/web of c2/shop", "{}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "the patches of Deployment/web of c1/shop and Deployment/web of c2/shop would both be written to \"" +
                path + "\"");
  EXPECT_EQ(dir.Read("out/c1/web.json"), R"({"spec":{"replicas":2}})") << "nothing is overwritten";

  // A directory in the way fails with the system's error.
  dir.Write("blocked", "x");
  // Here blocked is a regular file, so it can't serve as the parent folder of x.json.
  err = files.Write(dir.Path("blocked/x.json"), "Deployment/x", "{}");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("blocked"), std::string::npos) << err.Message();
  ::umask(old);
}

}  // namespace
}  // namespace veltrane::command::internal::patch
