/*
 * Builds the message of a failed system call from its operation, path and errno, and finds a given
 * errno by type-checking the links of an error chain.
 */
#include "platform/proc/sys_error.h"

#include <cstring>

#include "platform/core/ascii.h"

namespace platform::proc {

std::string ErrnoText(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not be in buf.
  return core::LowerFirstAscii(strerror_r(code, buf, sizeof buf));
}

std::string SysError::Message() const {
  // An empty path leaves out its space too: "wait: no child processes".
  std::string out = op_;
  if (!path_.empty()) {
    out += ' ';
    out += path_;
  }
  out += ": ";
  out += ErrnoText(code_);
  return out;
}

core::Error MakeSysError(std::string op, std::string path, int code) {
  return core::MakeError<SysError>(std::move(op), std::move(path), code);
}

bool HasErrno(const core::Error& err, int code) {
  return core::Walk(err, [code](const core::ErrorBase& e) {
    const auto* sys = dynamic_cast<const SysError*>(&e);
    return sys != nullptr && sys->code() == code;
  });
}

}  // namespace platform::proc
