// Preparing a test-case definition for upload: an ECMAScript module (".mjs")
// is bundled with its imports and the defines applied, with a source map
// for the error details; any other file and standard input go as they are.
// Also the hidden "debug bundle" command, which prints the result. What goes
// as it is, is read whole with the program's bound and signal rule
// (ReadStdinOrFile); esbuild's output is bounded alike, and an interrupt
// that stops esbuild ends the command with 130 or 143, saying so.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/command/internal/perftestcmd/esbundle/esbundle.h"
#include "pkg/command/internal/perftestcmd/keyvalue/keyvalue.h"
#include "pkg/command/internal/perftestcmd/shared.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

// The upload name of a definition read from standard input.
inline constexpr std::string_view kStdinTestCaseName = "test_case.js";

// A definition ready to upload: its name, its content and, when it went
// through the bundler, the lookup back to the user's sources.
struct PreparedDefinition {
  Definition definition;
  perftest::ErrorDecoder error_decoder;
};

struct TestCaseFileBundler {
  std::shared_ptr<keyvalue::Map> defines;  // may be null
  esbundle::Options options;
  // Where the notice about defines that cannot apply goes.
  std::ostream* warnings = nullptr;

  platform::core::Result<PreparedDefinition> Bundle(const platform::core::Context& ctx, std::string_view path,
                                                    std::string_view stdin_name) const;
};

// The extension of the final path element, from its last "." ("" when none).
std::string_view Extension(std::string_view path);

// Bundle with "test_case.js" for standard input; errors read "failed to
// bundle provided test case: ...". A bundle for upload starts its
// compression early (esbundle::Options::compress).
platform::core::Result<PreparedDefinition> BundleTestCase(const platform::core::Context& ctx, const Config& config,
                                                          std::string_view path,
                                                          const std::shared_ptr<keyvalue::Map>& defines,
                                                          std::ostream& err, bool upload);

// The flag --define of the commands that bundle.
void AddDefineFlag(platform::cli::Command& cmd, std::shared_ptr<keyvalue::Map>* defines);

// "bundle FILE": prints the prepared definition.
std::unique_ptr<platform::cli::Command> BundleDebugCmd(std::shared_ptr<Config> config);

}  // namespace veltrane::command::internal::perftestcmd
