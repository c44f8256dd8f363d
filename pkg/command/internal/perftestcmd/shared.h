// What the load-testing commands share: making the client, opening a
// definition file or standard input, printing a failure payload or the
// warnings of an upload, and showing service text safely on a terminal.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/veltrane/perftest/client.h"
#include "pkg/veltrane/perftest/errors.h"
#include "platform/core/result.h"

namespace veltrane::command::internal::perftestcmd {

// A refusal by the command framework while a command is built is a fault
// of the program: it is reported and the program stops.
void MustSucceed(platform::core::Status st);

// The load-testing client: the base URL from VELTRANE_PERFTEST_API_URL as
// given, else the address without trailing "/" followed by "/perftest";
// the invocation's transport with a 120-second limit per exchange. With
// VELTRANE_PERFTEST_DEBUG=true response bodies are copied to err, after a
// line saying so.
perftest::Client CreateClient(const Config& config, std::ostream& err);

// A definition to upload: its name and its content, read whole or made
// by the bundler.
struct Definition {
  std::string name;
  std::unique_ptr<std::istream> owned;
  std::istream* stream = nullptr;
};

// The final path element ("/" and "\" both separate; trailing separators
// dropped; "" gives ".").
std::string BaseName(std::string_view path);

// The whole of standard input for "-", else of the file at path ("open
// PATH: CAUSE" when it cannot be read): at most core::kMaxReadWhole bytes
// ("read PATH: larger than 128 MiB, too large to read whole"), and an
// interrupt or termination ends a read that waits with an error that is
// kErrCanceled. Every definition and NFR file is read so.
platform::core::Result<std::string> ReadStdinOrFile(std::string_view path);

// "-" gives standard input under stdin_name; any other path its final
// element and the file's content; both read by ReadStdinOrFile.
platform::core::Result<Definition> ReadFromStdinOrReadFromArgument(std::string_view path, std::string_view stdin_name);

// Whether w is a terminal (standard output or error on one).
bool IsTerminal(const std::ostream& w);
// s with control characters other than line feed and tab shown as escapes
// when w is a terminal, so that service text cannot steer it; unchanged
// otherwise.
std::string ForTerminal(const std::ostream& w, std::string_view s);

// "INFO", "WARN" or "ERROR" and message, then each detail numbered from 1
// with its code, title, attribute and formatted text. Write errors are
// ignored.
void PrintErrorPayload(std::ostream& w, bool notice, std::string_view message,
                       const std::vector<perftest::ErrorDetail>& details);
// The payload of a service failure inside err, if there is one.
void PrintIfAPIError(std::ostream& w, const platform::core::Error& err);

}  // namespace veltrane::command::internal::perftestcmd
