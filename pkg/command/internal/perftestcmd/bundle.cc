#include "pkg/command/internal/perftestcmd/bundle.h"

#include <sstream>

#include "platform/cli/args.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;

std::string_view Extension(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

core::Result<PreparedDefinition> TestCaseFileBundler::Bundle(const core::Context& ctx, std::string_view path,
                                                             std::string_view stdin_name) const {
  auto opened = ReadFromStdinOrReadFromArgument(path, stdin_name);
  if (!opened) return core::Fail(opened.error());
  PreparedDefinition out;
  if (path != "-" && Extension(path) == ".mjs") {
    static const keyvalue::Map kNone;
    auto bundle = esbundle::Run(ctx, path, defines ? *defines : kNone, options);
    if (!bundle) return core::Fail(bundle.error());
    out.definition.name = std::move(opened->name);
    out.definition.stream = bundle->stream.get();
    out.definition.owned = std::move(bundle->stream);
    out.error_decoder = std::move(bundle->error_decoder);
    return out;
  }
  if (defines && !defines->empty() && warnings) {
    // Said at the normal level: the user asked for something that will not
    // happen, and the upload would otherwise look as intended.
    *warnings << "WARN: --define used with non-module testcase file - missing .mjs file extension\n";
    warnings->flush();
  }
  out.definition = std::move(*opened);
  return out;
}

core::Result<PreparedDefinition> BundleTestCase(const core::Context& ctx, const Config& config, std::string_view path,
                                                const std::shared_ptr<keyvalue::Map>& defines, std::ostream& err,
                                                bool upload) {
  TestCaseFileBundler bundler{
      defines, {.esbuild = config.Esbuild(), .color = IsTerminal(err), .compress = upload}, &err};
  auto prepared = bundler.Bundle(ctx, path, kStdinTestCaseName);
  if (!prepared)
    return core::Fail(
        core::WithCause("failed to bundle provided test case: " + prepared.error().Message(), prepared.error()));
  return prepared;
}

void AddDefineFlag(platform::cli::Command& cmd, std::shared_ptr<keyvalue::Map>* defines) {
  cmd.Flags().Var(std::make_unique<keyvalue::KeyValueFlag>(defines, false), "define", "",
                  "defines a list of `variable=value` while bundling the javascript definition e.g. debug=false");
}

std::unique_ptr<platform::cli::Command> BundleDebugCmd(std::shared_ptr<Config> config) {
  auto cmd = std::make_unique<platform::cli::Command>("bundle");
  cmd->short_text = "Bundles a test case file and outputs it";
  cmd->args = platform::cli::ExactArgs(1);
  auto defines = std::make_shared<std::shared_ptr<keyvalue::Map>>();
  AddDefineFlag(*cmd, defines.get());
  cmd->run = [config, defines](platform::cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto prepared = BundleTestCase(c.Context(), *config, args[0], *defines, c.ErrOrStderr(), /*upload=*/false);
    if (!prepared) return prepared.error();
    std::ostream& out = c.OutOrStdout();
    std::string chunk(1 << 16, '\0');
    std::istream& in = *prepared->definition.stream;
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      out.write(chunk.data(), in.gcount());
    }
    if (in.bad()) return core::New("read " + prepared->definition.name + ": input/output error");
    out.flush();
    if (!out) return core::New("write: cannot write the bundle to standard output");
    return {};
  };
  return cmd;
}

}  // namespace veltrane::command::internal::perftestcmd
