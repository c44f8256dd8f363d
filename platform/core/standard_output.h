// Standard output the way a command-line program in a pipeline wants it.
//
// UseStandardOutputBuffer() gives std::cout a buffer over descriptor 1 that
// reaches the descriptor when it is flushed (or full): a printer flushes
// once per record or message line, so a reader at the other end of a pipe
// sees each one as soon as it is complete, in one write, whether or not
// standard output is a terminal.
//
// When the reader has gone (EPIPE, `veltrane get workloads | head -1`), the
// program ends at once as if SIGPIPE had ended it, the way kubectl and gh
// end, so a shell sees status 141 and nothing is printed. Any other write
// failure (a full disk) sets the stream's badbit and is remembered for
// StandardOutputError, so that the program can report it.
#pragma once

#include <string>

namespace platform::core {

// Installs the buffer into std::cout. Call once, before anything is
// written.
void UseStandardOutputBuffer();

// The system's reason for the first failed write to standard output,
// lower case ("no space left on device"), or empty when none failed.
std::string StandardOutputError();

// Ends the process as SIGPIPE's default action does, whatever SIGPIPE's
// disposition is.
[[noreturn]] void EndAsBrokenPipe();

}  // namespace platform::core
