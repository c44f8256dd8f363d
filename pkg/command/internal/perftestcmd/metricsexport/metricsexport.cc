#include "pkg/command/internal/perftestcmd/metricsexport/metricsexport.h"

#include "platform/core/file.h"
#include "platform/core/format.h"
#include "platform/http/reader.h"

namespace veltrane::command::internal::perftestcmd::metricsexport {

namespace core = platform::core;
namespace http = platform::http;

std::string Format(const perftest::BasicStatistics& s) {
  const std::pair<std::string_view, double> gauges[] = {
      {"request_count", static_cast<double>(s.request_count)},
      {"error_ratio", s.error_ratio},
      {"clients_launched", static_cast<double>(s.clients_launched)},
      {"apdex_75", s.apdex_75},
      {"percentile_95", s.percentile_95},
      {"percentile_99", s.percentile_99},
      {"mean", s.mean},
      {"stddev", s.stddev},
      {"median", s.median},
      {"max", s.max},
  };
  std::string out;
  for (const auto& [name, v] : gauges) out += core::Sprintf("# TYPE %s gauge\n%s %g\n", name, name, v);
  out += core::Sprintf("# TYPE min gauge\nmin %d\n", s.min);
  return out;
}

core::Status Publish(const core::Context& ctx, const http::Client& client, std::string_view destination,
                     const std::string& text) {
  if (destination.starts_with("http://") || destination.starts_with("https://")) {
    auto req = http::NewRequest(ctx, "POST", destination, text);
    if (!req) return req.error();
    auto resp = client.Do(*req);
    if (!resp) return resp.error();
    if (resp->status_code >= 400) return core::New("unexpected status code " + std::to_string(resp->status_code));
    auto drained = http::Drain(*resp->body);
    if (!drained) return drained.error();
    return {};
  }
  return core::WriteFileAtomic(destination, text, 0666);
}

}  // namespace veltrane::command::internal::perftestcmd::metricsexport
