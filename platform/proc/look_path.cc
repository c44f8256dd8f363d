/*
 * Resolves a program name to a path: LookPath hands $PATH to LookPathIn, which tests each
 * candidate with FindExecutable and stops at the first match, even one it then refuses for being
 * relative. Failures come back as an ExecError that keeps the cause, so callers can test for
 * kErrNotFound or kErrDot.
 */
#include "platform/proc/look_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/quote.h"
#include "platform/proc/sys_error.h"

namespace platform::proc {

const core::Error kErrNotFound = core::New("executable file not found in $PATH");
const core::Error kErrDot = core::New("cannot run executable found relative to current directory");

std::string ExecError::Message() const { return "exec: " + core::Quote(name_) + ": " + cause_.Message(); }

namespace {

// Go's findExecutable: a regular-or-other non-directory with any execute bit.
core::Error FindExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return MakeSysError("stat", path, errno);
  // Any one of the three execute bits is enough, so a file this user may not execute can still
  // pass.
  if (!S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0) return core::Error();
  return core::New("permission denied");
}

core::Error NotFound(std::string_view file, core::Error cause) {
  return core::MakeError<ExecError>(std::string(file), std::move(cause));
}

}  // namespace

core::Result<std::string> LookPathIn(std::string_view file, std::string_view search_path) {
  if (file.find('/') != std::string_view::npos) {
    std::string path(file);
    if (core::Error err = FindExecutable(path)) return core::Fail(NotFound(file, err));
    return path;
  }
  // An empty search path has no directories at all (not even ".").
  if (file.empty() || search_path.empty()) return core::Fail(NotFound(file, kErrNotFound));
  size_t start = 0;
  for (;;) {
    size_t end = search_path.find(':', start);
    // For "/a:/b" this yields "/a" (start 0, end 2), then "/b" (start 3, no end). After a trailing
    // colon start equals the size, which substr accepts and answers with an empty view.
    std::string_view dir = search_path.substr(start, end == std::string_view::npos ? end : end - start);
    if (dir.empty()) dir = ".";
    std::string path(dir);
    if (path.back() != '/') path += '/';
    path += file;
    // The reason for a miss is dropped, so a file without execute bits does not end the search.
    if (!FindExecutable(path)) {
      if (path[0] != '/') return core::Fail(NotFound(file, kErrDot));
      return path;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return core::Fail(NotFound(file, kErrNotFound));
}

core::Result<std::string> LookPath(std::string_view file) {
  const char* path = std::getenv("PATH");
  return LookPathIn(file, path ? path : "");
}

}  // namespace platform::proc
