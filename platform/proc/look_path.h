// Finding a program on the search path, with the rules of Go's exec.LookPath.
//
// A name that contains a slash is used as is; any other name is looked for in
// each directory of $PATH in turn. A match in a relative directory (an empty
// entry or ".") is refused, so that a program planted in the working
// directory is never run by accident.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::proc {

// The cause when no directory of the search path has the program.
extern const core::Error kErrNotFound;  // "executable file not found in $PATH"
// The cause when the only match lies in a relative directory.
extern const core::Error kErrDot;  // "cannot run executable found relative to current directory"

// exec: "NAME": CAUSE
class ExecError final : public core::ErrorBase {
 public:
  ExecError(std::string name, core::Error cause) : name_(std::move(name)), cause_(std::move(cause)) {}
  std::string Message() const override;
  std::vector<core::Error> Unwrap() const override { return {cause_}; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  core::Error cause_;
};

// Looks file up on the process's $PATH.
core::Result<std::string> LookPath(std::string_view file);
// Looks file up on the given search path (a colon-separated list).
core::Result<std::string> LookPathIn(std::string_view file, std::string_view search_path);

}  // namespace platform::proc
