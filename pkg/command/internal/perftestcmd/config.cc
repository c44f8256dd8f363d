/*
 * Answers the load-testing settings straight from the invocation context on each call, so values
 * loaded after the Config was made are still seen.
 */
#include "pkg/command/internal/perftestcmd/config.h"

#include "pkg/veltrane/product.h"

namespace veltrane::command::internal::perftestcmd {

namespace {

class CLIConfig final : public Config {
 public:
  explicit CLIConfig(const CLI& cli) : cli_(cli) {}
  ambrell::client::Endpoint Locate() const override { return LocateEndpoint(cli_, Service::kPerftest); }
  bool PerftestDebug() const override { return cli_.perftest.debug == "true"; }
  std::string Esbuild() const override { return cli_.perftest.esbuild; }
  std::string PushgatewayURL() const override { return cli_.perftest.pushgateway_url; }
  bool LoggingPreview() const override { return cli_.perftest.logging_preview == "true"; }

 private:
  // Held by reference, not copied: the CLI given to NewCLIConfig must outlive the returned Config.
  const CLI& cli_;
};

}  // namespace

std::shared_ptr<Config> NewCLIConfig(const CLI& cli) { return std::make_shared<CLIConfig>(cli); }

}  // namespace veltrane::command::internal::perftestcmd
