#include "tessold/pkg/pipes/file_writer.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/core/file.h"
#include "platform/kyaml/stream.h"
#include "platform/url/path.h"

namespace tessold::pipes {

namespace {

// The mask as the kernel reports it; reading it this way does not change
// it, which umask(2) would, for a moment, for every thread.
unsigned FileCreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777u;
  }
  return 022;
}

unsigned CachedMask() {
  static const unsigned mask = FileCreationMask();
  return mask;
}

}  // namespace

unsigned DefaultFileMode() { return 0666u & ~CachedMask(); }

core::Status MakeDirectories(const std::string& dir, unsigned mode) {
  if (dir.empty() || dir == "." || dir == "/") return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return core::New(fmt::format("mkdir {}: not a directory", dir));
  }
  if (auto err = MakeDirectories(platform::url::path::Dir(dir), mode)) return err;
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return core::New(fmt::format("mkdir {}: {}", dir, std::strerror(errno)));
  }
  return {};
}

FileReadWriterOption FileWriterMkdirAll(unsigned mode) {
  return [mode](FileReadWriterOptions& o) -> core::Status {
    if (!o.writer) return core::New("mkdirAll requires a FileWriter");
    o.mkdir_all_perm = mode;
    return {};
  };
}

core::Status FileWriter::Write(const kyaml::Nodes& nodes) {
  FileReadWriterOptions o{.writer = true};
  for (const FileReadWriterOption& option : options) {
    if (auto err = option(o)) return err;
  }
  std::string text = kyaml::WriteStream(nodes);
  if (o.mkdir_all_perm != 0) {
    if (auto err = MakeDirectories(platform::url::path::Dir(name), o.mkdir_all_perm)) return err;
  }
  unsigned mode = (o.write_file_perm != 0 ? o.write_file_perm : 0666u) & ~CachedMask();
  return core::WriteFileAtomic(name, text, mode);
}

}  // namespace tessold::pipes
