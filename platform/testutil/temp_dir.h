// A folder of a test's own under the system's temporary directory, removed
// with everything in it when the test scope ends. Test-only.
//
//   TempDir d("readers-test");
//   std::string file = d.Write("app/web.yaml", "kind: Service\n");
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/testutil/env.h"

namespace platform::testutil {

class TempDir {
 public:
  // The folder is made by mkdtemp (mode 0700) with a name beginning prefix.
  explicit TempDir(std::string_view prefix = "test") {
    std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(t.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << t << ": " << std::strerror(errno);
      return;
    }
    path_ = std::move(t);
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // rel below the folder, as a full path.
  std::string Path(std::string_view rel) const { return (std::filesystem::path(path_) / rel).string(); }

  // Writes bytes to rel below the folder, making its parent folders, and
  // returns the file's full path.
  std::string Write(std::string_view rel, std::string_view bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << p;
    return p.string();
  }

  // The bytes of rel below the folder; none when it cannot be read.
  std::optional<std::string> Read(std::string_view rel) const {
    std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Points TMPDIR at a fresh folder for the scope, so that the temporaries a
// test counts are its own and not those of programs running beside it.
class ScopedTmpdir {
 public:
  ScopedTmpdir() : env_("TMPDIR", dir_.path().c_str()) {}
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_{"tmpdir"};
  ScopedEnv env_;
};

// How many entries of the system's temporary directory have names that
// begin with prefix: for checking that temporary folders are removed.
inline int CountTemporaries(std::string_view prefix) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    if (e.path().filename().string().starts_with(prefix)) n++;
  }
  return n;
}

}  // namespace platform::testutil
