#include "pkg/command/internal/perftestcmd/esbundle/esbundle.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/base_encoding.h"
#include "platform/core/quote.h"
#include "platform/proc/command.h"
#include "platform/sourcemap/sourcemap.h"

namespace veltrane::command::internal::perftestcmd::esbundle {

namespace core = platform::core;
namespace proc = platform::proc;

namespace {

constexpr std::string_view kMapComment = "//# sourceMappingURL=data:application/json;base64,";

bool IdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IdentifierPart(char c) { return IdentifierStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool IsDefineKey(std::string_view key) {
  if (key.empty()) return false;
  bool at_start = true;
  for (char c : key) {
    if (c == '.') {
      if (at_start) return false;
      at_start = true;
      continue;
    }
    if (at_start ? !IdentifierStart(c) : !IdentifierPart(c)) return false;
    at_start = false;
  }
  return !at_start;
}

core::Result<std::vector<std::string>> Arguments(std::string_view entry, const std::map<std::string, std::string>& defines,
                                                 const Options& options) {
  // The map comes inline on standard output and is split off here, which
  // keeps the build in memory: esbuild writes an external map only to disk.
  std::vector<std::string> args = {"--bundle", "--platform=node", "--sourcemap=inline", "--log-level=info",
                                   options.color ? "--color=true" : "--color=false"};
  for (const auto& [key, value] : defines) {
    if (!IsDefineKey(key))
      return core::Fail("invalid define " + core::Quote(key) +
                        ": the name must be a JavaScript identifier or a dotted path of identifiers");
    args.push_back("--define:" + key + "=" + value);
  }
  std::string path(entry);
  if (!path.starts_with("/") && !path.starts_with("./")) path = "./" + path;
  args.push_back(std::move(path));
  return args;
}

std::pair<std::string, std::optional<std::string>> SplitInlineMap(std::string output) {
  size_t end = output.size();
  while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r')) --end;
  // memrchr, not rfind: the map line is most of the output, and rfind looks
  // at it a byte at a time.
  const void* nl = ::memrchr(output.data(), '\n', end);
  size_t line = nl ? static_cast<size_t>(static_cast<const char*>(nl) - output.data()) + 1 : 0;
  std::string_view last = std::string_view(output).substr(line, end - line);
  if (!last.starts_with(kMapComment)) return {std::move(output), std::nullopt};
  std::string map(last.substr(kMapComment.size()));
  output.resize(line);
  return {std::move(output), std::move(map)};
}

perftest::ErrorDecoder MapDecoder(std::string base64) {
  // The map is decoded and read when the service first reports an
  // evaluation error whose frames need it: most uploads never do, and
  // decoding and reading the map of a large bundle costs more than the rest
  // of the client's work.
  struct LazyMap {
    std::string base64;
    std::once_flag once;
    std::optional<platform::sourcemap::Map> map;
  };
  auto lazy = std::make_shared<LazyMap>();
  lazy->base64 = std::move(base64);
  return [lazy](int64_t line, int64_t column) -> std::optional<perftest::SourcePosition> {
    std::call_once(lazy->once, [&lazy] {
      if (auto text = core::Base64Encoding::Std().Decode(lazy->base64)) {
        if (auto map = platform::sourcemap::Parse(*text)) lazy->map.emplace(std::move(*map));
      }
      lazy->base64 = std::string();
    });
    if (!lazy->map) return std::nullopt;
    auto pos = lazy->map->OriginalPositionFor(line, column);
    if (!pos) return std::nullopt;
    return perftest::SourcePosition{pos->source, pos->name, pos->line, pos->column};
  };
}

core::Result<Bundle> Run(const core::Context& ctx, std::string_view entry,
                         const std::map<std::string, std::string>& defines, const Options& options) {
  auto args = Arguments(entry, defines, options);
  if (!args) return core::Fail(args.error());
  proc::Command cmd{.program = options.esbuild.empty() ? std::string("esbuild") : options.esbuild,
                    .args = std::move(*args)};
  cmd.input = proc::Input::Null();
  cmd.output = proc::Sink::Capture();
  // esbuild's own diagnostics, with file and line, are the user's report.
  cmd.error_output = proc::Sink::Inherit();
  proc::RunResult r = proc::Run(ctx, cmd);
  if (!r.started) {
    return core::Fail(core::WithCause(
        "cannot run the bundler " + core::Quote(cmd.program) + " (" + r.err.Message() +
            "): install esbuild (Debian: apt-get install esbuild) or set " + std::string(kEsbuildEnv) +
            " to its path",
        r.err));
  }
  // Not wrapped: esbuild's failure is told by its own diagnostics, and an
  // exit status in the chain would be taken for the program's own.
  if (r.err) return core::Fail("esbuild failed");
  auto [code, map] = SplitInlineMap(std::move(r.output));
  Bundle bundle;
  bundle.code = std::move(code);
  if (map) bundle.error_decoder = MapDecoder(std::move(*map));
  return bundle;
}

}  // namespace veltrane::command::internal::perftestcmd::esbundle
