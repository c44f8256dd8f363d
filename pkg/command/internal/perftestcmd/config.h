// What the load-testing commands take from the command shell, the seam of
// ambrell/pkg/client/product.h: the load-testing endpoint with the
// invocation's load-testing settings (Config), and its printer (Printer).
// The wiring makes both over the invocation context; a test hands in its
// own, with the endpoint on a loopback fake.
#pragma once

#include <memory>
#include <string>

#include "ambrell/pkg/client/product.h"
#include "pkg/veltrane/cli.h"

namespace veltrane::command::internal::perftestcmd {

// Locate's override is VELTRANE_PERFTEST_API_URL; without one the
// endpoint is "perftest" under the server. The settings answer as if
// their variables were unset unless a Config says otherwise.
class Config : public ambrell::client::ProductConfig {
 public:
  // Whether VELTRANE_PERFTEST_DEBUG is exactly "true".
  virtual bool PerftestDebug() const { return false; }
  // The esbuild program named by VELTRANE_ESBUILD, "" for the search path.
  virtual std::string Esbuild() const { return ""; }
  // PUSHGATEWAY_URL, "" when unset.
  virtual std::string PushgatewayURL() const { return ""; }
  // Whether VELTRANE_PERFTEST_LOGGING_PREVIEW is exactly "true".
  virtual bool LoggingPreview() const { return false; }
};

using Printer = ambrell::client::Printer;

// The settings of the invocation context, read when a command runs (the
// configuration file is loaded just before).
std::shared_ptr<Config> NewCLIConfig(const CLI& cli);

}  // namespace veltrane::command::internal::perftestcmd
