#include "pkg/command/internal/patch/patch_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/format.h"
#include "platform/url/path.h"
#include "tessold/pkg/pipes/file_writer.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;

core::Status PatchFiles::Write(const std::string& path, std::string_view target, std::string_view data) {
  if (auto it = written_.find(path); it != written_.end()) {
    return core::New(
        core::Sprintf("the patches of %s and %s would both be written to %q", it->second, std::string(target), path));
  }
  written_.emplace(path, std::string(target));
  // The folders this write makes, deepest last, so that a failed write
  // leaves none of them behind.
  std::vector<std::string> made;
  std::string dir = platform::url::path::Dir(platform::url::path::Clean(path));
  for (std::string d = dir; d != "." && d != "/" && !d.empty(); d = platform::url::path::Dir(d)) {
    struct stat st {};
    if (::lstat(d.c_str(), &st) == 0) break;
    made.insert(made.begin(), d);
  }
  auto undo = [&made](core::Status err) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)::rmdir(it->c_str());  // best effort
    return err;
  };
  if (core::Status err = core::MakeDirectories(dir, 0700)) return undo(err);
  // Through a temporary file and a rename that replaces, never follows, a
  // link already at the path: the patch lands in the named file or nowhere.
  if (core::Status err = core::WriteFileAtomic(path, data, 0644, core::LinkPolicy::kReplace)) return undo(err);
  return {};
}

}  // namespace veltrane::command::internal::patch
