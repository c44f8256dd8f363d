// A fault of the program itself, found where no error can be handed back: a
// table of its own that does not read, a flag defined twice, a fixed name
// refused. Like the runner's unexpected failures it ends the process with
// one "Error:" line on standard error and exit status 2, never with an abort
// and a core file.
//
//   if (core::Status err = cmd.MarkFlagRequired("name")) core::Defect("marking a flag required: " + err.Message());
#pragma once

#include <string_view>

namespace platform::core {

// Writes "Error: " and message as one line to standard error, flushes what
// the process has written, and exits with status 2 without running the
// destructors of static objects (other threads may still use them).
[[noreturn]] void Defect(std::string_view message);

}  // namespace platform::core
