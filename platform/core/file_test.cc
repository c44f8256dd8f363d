/*
 * Runs the file functions against real files in folders below the test temp directory, which each
 * test removes at its end. Reads are compared byte for byte over the sized, growing and stream
 * paths, and failures by their exact message. The write and folder tests look at the resulting
 * modes and links as well as the content. A Status or Error converts to true on failure, so
 * ASSERT_FALSE on a call means that it must succeed.
 */
#include "platform/core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform::core {
namespace {

TEST(FileTest, ReadFile) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "core_file_test";
  std::filesystem::create_directories(dir);
  // The explicit length of 6 is needed because the literal holds a NUL, at which the one-argument
  // constructor would stop after "a".
  const std::string bytes("a\0b\r\n\xff", 6);
  const std::filesystem::path file = dir / "data.bin";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read.
  std::ofstream(file, std::ios::binary) << bytes;
  std::ofstream(dir / "empty");

  EXPECT_EQ(ReadFile(file.string()).value_or("<error>"), bytes);
  EXPECT_EQ(ReadFile((dir / "empty").string()).value_or("<error>"), "");
  // A failure names the step, the path and the system's reason.
  const std::string missing = (dir / "missing").string();
  // A path that goes on below a regular file fails in open, whereas the folder in the last case
  // opens and is refused only after fstat.
  const std::string through_file = (file / "x").string();
  const struct {
    std::string path, error;
  } failures[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {through_file, "open " + through_file + ": not a directory"},
      {dir.string(), "read " + dir.string() + ": is a directory"},
  };
  for (const auto& c : failures) {
    Result<std::string> got = ReadFile(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().Message(), c.error);
  }
  std::filesystem::remove_all(dir);
}

// The sized read and the growing reads give the same bytes: a file larger
// than one block, a file without an announced size (/proc), a pipe, and a
// stream.
TEST(FileTest, ReadFileWithAndWithoutASize) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "core_file_size_test";
  std::filesystem::create_directories(dir);
  std::string big;
  // Exceeds the 64 KiB block of the growing read several times over; the changing numbers expose
  // lost or swapped blocks, and a NUL after every seventh number exposes text handling.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + (i % 7 ? ',' : '\0');
  const std::string file = (dir / "big").string();
  std::ofstream(file, std::ios::binary) << big;
  EXPECT_EQ(ReadFile(file).value_or("<error>"), big);

  // /proc announces a size of zero and still has content.
  Result<std::string> status = ReadFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Name:"), std::string::npos);

  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer opens it too, so the writer needs its own
  // thread.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << big; });
  EXPECT_EQ(ReadFile(fifo).value_or("<error>"), big);
  writer.join();

  std::istringstream in(big);
  // ReadAll takes 32 KiB at a time, and the last, partial block sets the stream's fail state; its
  // bytes count only because the loop also checks gcount.
  EXPECT_EQ(ReadAll(in).value_or("<error>"), big);
  std::istringstream none;
  EXPECT_EQ(ReadAll(none).value_or("<error>"), "");
  std::filesystem::remove_all(dir);
}

TEST(FileTest, WriteFileAtomicReplacesALinksTargetAndNeverWidensTheMode) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "core_atomic_test";
  // A file left by an aborted run would count as existing and limit the mode of the first write.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  const std::string target = (dir / "sub" / "file").string();
  ASSERT_FALSE(WriteFileAtomic(target, "one", 0640));
  EXPECT_EQ(
      (std::filesystem::status(target).permissions() & std::filesystem::perms::all),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  // The relative target counts from the link's own folder, not from the working directory.
  std::filesystem::create_symlink("sub/file", dir / "link");
  EXPECT_EQ(ResolveLinks((dir / "link").string()).value_or(""), (dir / "sub/file").string());
  // Written through the link with a narrower ceiling: the group loses read.
  ASSERT_FALSE(WriteFileAtomic((dir / "link").string(), "two", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(target).value_or(""), "two");
  // The old mode is masked by the new one: 0640 & 0600 gives 0600.
  EXPECT_EQ((std::filesystem::status(target).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A loop of links is an error, not a hang.
  std::filesystem::create_symlink("loop2", dir / "loop1");
  std::filesystem::create_symlink("loop1", dir / "loop2");
  // ResolveLinks gives up after 40 hops with ELOOP, before a temporary file is made.
  EXPECT_TRUE(WriteFileAtomic((dir / "loop1").string(), "x"));
  // A folder is not replaced.
  EXPECT_TRUE(WriteFileAtomic((dir / "sub").string(), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::core

namespace platform::core {
namespace {

TEST(FileTest, MakeDirectoriesMakesWhatIsMissingWithTheModeAndKeepsWhatExists) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "core_mkdir_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
  // A fixed mask makes the modes independent of the caller's environment; 022 takes nothing from
  // 0700.
  const mode_t old_mask = ::umask(022);
  // The trailing slash is dropped, then the call recurses upwards until it meets the existing dir
  // and makes a, a/b and a/b/c on the way back.
  ASSERT_FALSE(MakeDirectories((dir / "a/b/c/").string(), 0700));
  ASSERT_FALSE(MakeDirectories((dir / "a/b/c").string(), 0755));  // there already
  ::umask(old_mask);
  struct stat st {};
  for (const char* made : {"a", "a/b", "a/b/c"}) {
    ASSERT_EQ(::stat((dir / made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "a folder that exists keeps its mode";
  EXPECT_FALSE(MakeDirectories("", 0700));
  EXPECT_FALSE(MakeDirectories(".", 0700));

  std::ofstream(dir / "file") << "x";
  // The recursion reaches "file" first, finds no folder there and stops, so the message names that
  // part and not "file/sub".
  EXPECT_EQ(MakeDirectories((dir / "file/sub").string(), 0700).Message(),
            "mkdir " + (dir / "file").string() + ": not a directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::core
