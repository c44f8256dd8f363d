/*
 * Turns a node list into one YAML file whose mode is cut by the process's file-creation mask.
 * Write applies the options to a fresh settings record, renders, makes directories if asked, and
 * touches the target last, so a failure in an earlier step leaves it alone.
 */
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
    // For "Umask:\t0022", substr(6) is "\t0022"; stoul skips the tab and reads base 8, giving 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777u;
  }
  return 022;
}

unsigned CachedMask() {
  // Read once for the whole process, so a later umask change is not seen.
  static const unsigned mask = FileCreationMask();
  return mask;
}

}  // namespace

unsigned DefaultFileMode() { return 0666u & ~CachedMask(); }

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
    if (auto err = core::MakeDirectories(platform::url::path::Dir(name), o.mkdir_all_perm)) return err;
  }
  // The mask cuts an explicit mode too: 0666 under mask 022 becomes 0644.
  unsigned mode = (o.write_file_perm != 0 ? o.write_file_perm : 0666u) & ~CachedMask();
  return core::WriteFileAtomic(name, text, mode);
}

}  // namespace tessold::pipes
