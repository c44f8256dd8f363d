#include "pkg/command/internal/patch/patch_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/file.h"
#include "platform/core/format.h"
#include "platform/url/path.h"
#include "tessold/pkg/pipes/file_writer.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;

core::Status PatchFiles::Write(const std::string& path, std::string_view target, std::string_view data) {
  if (auto it = written_.find(path); it != written_.end()) {
    return core::New(core::Sprintf("the patches of %s and %s would both be written to %q", it->second,
                                   std::string(target), path));
  }
  written_.emplace(path, std::string(target));
  std::string dir = platform::url::path::Clean(path);
  if (size_t slash = dir.rfind('/'); slash != std::string::npos) {
    dir.resize(slash == 0 ? 1 : slash);
    if (core::Status err = core::MakeDirectories(dir, 0700)) return err;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return core::New("open " + path + ": " + std::strerror(errno));
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return core::New("write " + path + ": " + std::strerror(e));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return core::New("close " + path + ": " + std::strerror(errno));
  return {};
}

}  // namespace veltrane::command::internal::patch
