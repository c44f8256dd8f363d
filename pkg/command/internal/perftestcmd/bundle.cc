/*
 * Turns a path argument into a definition ready to upload, and can print that definition for
 * inspection. Bundle picks the way by extension: a .mjs file goes through esbuild, anything else,
 * standard input included, is read as it stands. BundleTestCase adds the command's settings and
 * error wording, and the bundle command copies the resulting stream to its output.
 */
#include "pkg/command/internal/perftestcmd/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "pkg/command/internal/perftestcmd/gate.h"
#include "platform/cli/args.h"
#include "platform/core/file.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;

// Cuts at both kinds of slash first, so a dot in a folder name does not count: "a.b/c" gives ""
// and "x/case.test.mjs" gives ".mjs". The result points into path and lasts no longer than its
// text.
std::string_view Extension(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

core::Result<PreparedDefinition> TestCaseFileBundler::Bundle(const core::Context& ctx, std::string_view path,
                                                             std::string_view stdin_name) const {
  PreparedDefinition out;
  if (path != "-" && Extension(path) == ".mjs") {
    // The bundler reads the module and its imports itself: the entry is
    // only opened here, so that a path that cannot be read says so in the
    // program's words, and closed again unread.
    std::string entry(path);
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return core::Fail(core::PathError("open", entry, errno));
    struct stat st {};
    // Opening a folder read-only succeeds, so it has to be told apart here and reported as EISDIR.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return core::Fail(core::PathError("read", entry, EISDIR));
    static const keyvalue::Map kNone;
    auto bundle = esbundle::Run(ctx, path, defines ? *defines : kNone, options);
    if (!bundle) return core::Fail(bundle.error());
    out.definition.name = BaseName(path);
    // The raw pointer is taken before ownership moves; afterwards bundle->stream no longer holds
    // the stream.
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
  auto read = ReadFromStdinOrReadFromArgument(path, stdin_name);
  if (!read) return core::Fail(read.error());
  out.definition = std::move(*read);
  return out;
}

core::Result<PreparedDefinition> BundleTestCase(const core::Context& ctx, const Config& config, std::string_view path,
                                                const std::shared_ptr<keyvalue::Map>& defines, std::ostream& err,
                                                bool upload) {
  TestCaseFileBundler bundler{
      defines, {.esbuild = config.Esbuild(), .color = IsTerminal(err), .compress = upload}, &err};
  auto prepared = bundler.Bundle(ctx, path, kStdinTestCaseName);
  // When InterruptingSignal gives 0, an interrupted run falls through to the ordinary failure
  // below.
  if (!prepared) {
    // A bundler stopped by the signal was interrupted, it did not fail:
    // the command says so and ends as the signal asks.
    if (core::As<esbundle::InterruptedError>(prepared.error()))
      if (int signal = InterruptingSignal(ctx))
        return core::Fail(InterruptedError(
            signal, "failed to bundle provided test case: esbuild was " + std::string(SignalWord(signal))));
    return core::Fail(
        core::WithCause("failed to bundle provided test case: " + prepared.error().Message(), prepared.error()));
  }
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
  // The outer pointer is the slot that the flag fills during parsing and that run keeps alive; the
  // inner one starts null, which Bundle accepts.
  auto defines = std::make_shared<std::shared_ptr<keyvalue::Map>>();
  AddDefineFlag(*cmd, defines.get());
  cmd->run = [config, defines](platform::cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto prepared = BundleTestCase(c.Context(), *config, args[0], *defines, c.ErrOrStderr(), /*upload=*/false);
    if (!prepared) return prepared.error();
    std::ostream& out = c.OutOrStdout();
    std::string chunk(1 << 16, '\0');
    std::istream& in = *prepared->definition.stream;
    // A short last read ends the loop but still delivers its bytes, hence gcount: 100000 bytes
    // come as 65536 and then 34464.
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      out.write(chunk.data(), in.gcount());
    }
    // Reaching the end sets the eof and fail bits, so the bad bit is what tells a read error from
    // a normal end.
    if (in.bad()) return core::New("read " + prepared->definition.name + ": input/output error");
    // Flushed before the check, so that a failure on buffered bytes is seen too.
    out.flush();
    if (!out) return core::New("write: cannot write the bundle to standard output");
    return {};
  };
  return cmd;
}

}  // namespace veltrane::command::internal::perftestcmd
