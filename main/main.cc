// The veltrane entry point: reads the environment, has the start-up step
// settle the process and build the tree, stamps the build values and hands
// over to the runner with a context that carries the OAuth HTTP client.
#include "ambrell/pkg/command/runner.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/command/startup.h"
#include "platform/cli/command.h"
#include "platform/core/environment.h"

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
  // The one read of the process environment.
  veltrane::command::Program program = veltrane::command::Start(platform::core::Environment::FromProcess());
  ambrell::command::ConfigureRoot(*program.root, kVersion, VELTRANE_COMMIT, VELTRANE_DATE);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The help texts are rendered only for a run that may show them.
  veltrane::command::PrepareRun(program, args);
  program.root->SetArgs(std::move(args));
  // Sign-in and discovery take their client, the invocation's OAuth
  // client, from the context.
  platform::core::Context ctx =
      ambrell::oauth2::WithHTTPClient(platform::core::Background(), program.cli->OAuthClient());
  // A run that failed before its first request may still be loading the
  // HTTP library; the exit's clean-up must not meet that load.
  ambrell::command::ExecuteMain(ctx, *program.root, veltrane::command::LogSetup(program), [&program] {
    if (program.http_loading.joinable()) program.http_loading.join();
  });
}
