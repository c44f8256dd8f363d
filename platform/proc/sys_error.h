// Errors from system calls, spelled the way Go's os package spells them.
//
// "open /etc/x: permission denied", "write |1: broken pipe": the operation,
// the path or pipe it concerned, and the errno text in lower case. code()
// keeps the errno for callers that branch on it (EPIPE, ENOENT).
#pragma once

#include <string>

#include "platform/core/error.h"

namespace platform::proc {

class SysError final : public core::ErrorBase {
 public:
  SysError(std::string op, std::string path, int code) : op_(std::move(op)), path_(std::move(path)), code_(code) {}
  std::string Message() const override;
  int code() const { return code_; }
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }

 private:
  std::string op_;
  std::string path_;  // may be empty
  int code_;
};

// strerror(code) with its first letter in lower case ("no such file or directory").
std::string ErrnoText(int code);

// A SysError for op on path (path may be empty).
core::Error MakeSysError(std::string op, std::string path, int code);

// Whether err's chain holds a SysError with the given errno.
bool HasErrno(const core::Error& err, int code);

}  // namespace platform::proc
