// What the load-testing commands take from the command shell: the
// invocation's settings (Config) and its printer (Printer). The wiring in
// pkg/command/resources makes both over the invocation context; tests
// hand in their own.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/printer.h"
#include "platform/core/result.h"
#include "platform/http/transport.h"
#include "platform/value/value.h"

namespace veltrane::command::internal::perftestcmd {

class Config {
 public:
  virtual ~Config() = default;
  // The optimisation service's address as configured, possibly ending in "/".
  virtual std::string Address() const = 0;
  // VELTRANE_PERFTEST_API_URL, "" when unset.
  virtual std::string PerftestAPIURL() const = 0;
  // Whether VELTRANE_PERFTEST_DEBUG is exactly "true".
  virtual bool PerftestDebug() const = 0;
  // The esbuild program named by VELTRANE_ESBUILD, "" for the search path.
  virtual std::string Esbuild() const = 0;
  // PUSHGATEWAY_URL, "" when unset.
  virtual std::string PushgatewayURL() const = 0;
  // Whether VELTRANE_PERFTEST_LOGGING_PREVIEW is exactly "true".
  virtual bool LoggingPreview() const = 0;
  // The invocation's transport chain (with the authorising layer).
  virtual std::shared_ptr<platform::http::Transport> Transport() const = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Writes one output record in the invocation's output format.
  virtual platform::core::Status Fprint(std::ostream& w, const platform::value::Value& v) = 0;
};

// The settings of the invocation context, read when a command runs (the
// configuration file is loaded just before).
std::shared_ptr<Config> NewCLIConfig(const CLI& cli);
// The invocation printer behind the Printer interface.
std::shared_ptr<Printer> NewCLIPrinter(std::shared_ptr<veltrane::Printer> printer);

}  // namespace veltrane::command::internal::perftestcmd
