// The writing of one file per patch: parent directories made with
// permission bits 0700, each file written with 0644 and holding exactly the
// patch text. One value serves a whole run, so that two patches landing in
// the same file are an error naming both targets instead of the second
// silently replacing the first.
//
//   PatchFiles files;
//   auto path = EvalPatchFilename(dir, pattern, list, patch);
//   if (!path) return path.error();
//   if (auto err = files.Write(*path, "Deployment/web of c1/shop", PatchText(patch))) return err;
//
// Not synchronised: callers writing from several tasks hold their own lock.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace veltrane::command::internal::patch {

class PatchFiles {
 public:
  // Writes data to path; target names what the patch is for, in the error
  // of a later patch that would land in the same file.
  platform::core::Status Write(const std::string& path, std::string_view target, std::string_view data);

 private:
  std::map<std::string, std::string, std::less<>> written_;  // path -> target
};

}  // namespace veltrane::command::internal::patch
