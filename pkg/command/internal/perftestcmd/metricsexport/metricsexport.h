// The export of a finished run's summary statistics as gauges in the
// Prometheus text format, to a file or POSTed to an http(s) endpoint such
// as a push gateway.
#pragma once

#include <string>
#include <string_view>

#include "pkg/veltrane/perftest/test_runs.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/client.h"

namespace veltrane::command::internal::perftestcmd::metricsexport {

// Eleven gauges, bare names, min last.
std::string Format(const perftest::BasicStatistics& statistics);

// POSTs text to a destination beginning "http://" or "https://" with
// client; writes it to any other destination as a file. A regular file
// (or a new one, mode 0666 before the file-creation mask) is replaced
// through a temporary file and a rename, so that a failed write leaves
// the old file whole. What is not a regular file is written directly: a
// character device or a FIFO is opened and written, waiting for a reader
// while ctx lasts; the process's own standard streams (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N) are written through the
// descriptor the process already has, after what it has written, so that
// a redirection or a pipe gets the metrics and the rest of the output. A
// folder, a block device or a socket is refused. Errors name the
// destination, its user information redacted.
platform::core::Status Publish(const platform::core::Context& ctx, const platform::http::Client& client,
                               std::string_view destination, const std::string& text);

// The destination as errors show it: a URL's user information replaced by
// "xxxxx" (a password after the user's name, or the whole of it when it has
// no password, which may then be a token), also where the URL does not
// parse.
std::string Redacted(std::string_view destination);

}  // namespace veltrane::command::internal::perftestcmd::metricsexport
