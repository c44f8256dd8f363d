// The veltrane entry point: registers the image defaults, builds the tree,
// stamps the build values and hands over to the runner with a context
// that carries the OAuth HTTP client.
#include "ambrell/pkg/command/runner.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "benchvale-controller/defaults.h"
#include "pkg/command/root.h"
#include "platform/cli/command.h"
#include "platform/core/signals.h"
#include "platform/core/standard_output.h"
#include "veltrane-agent/pkg/metrics/metrics.h"

#include <string>
#include <vector>

#ifndef VELTRANE_COMMIT
#define VELTRANE_COMMIT ""
#endif
#ifndef VELTRANE_DATE
#define VELTRANE_DATE ""
#endif

namespace {
constexpr const char* kVersion = VELTRANE_VERSION;
}

int main(int argc, char** argv) {
  (void)platform::core::IgnoreSigpipe();
  platform::core::UseStandardOutputBuffer();
  platform::cli::GlobalSettings().enable_traverse_run_hooks = true;
  platform::cli::OnInitialize(benchvale_controller::UpdateDefaults);
  // The agent's metric definitions exist before any command runs; making
  // them is a few allocations, done only when a command is about to run.
  platform::cli::OnInitialize([] { (void)veltrane_agent::metrics::Register(); });
  veltrane::command::Program program = veltrane::command::New();
  ambrell::command::ConfigureRoot(*program.root, kVersion, VELTRANE_COMMIT, VELTRANE_DATE);
  program.root->SetArgs(std::vector<std::string>(argv + 1, argv + argc));
  // Sign-in and discovery take their client, the invocation's OAuth
  // client, from the context.
  platform::core::Context ctx =
      ambrell::oauth2::WithHTTPClient(platform::core::Background(), program.cli->OAuthClient());
  ambrell::command::ExecuteMain(ctx, *program.root);
}
