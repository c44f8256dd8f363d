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
// client; writes it to any other destination as a file, through a
// temporary file and a rename, so that a failed write leaves the old file
// whole.
platform::core::Status Publish(const platform::core::Context& ctx, const platform::http::Client& client,
                               std::string_view destination, const std::string& text);

}  // namespace veltrane::command::internal::perftestcmd::metricsexport
