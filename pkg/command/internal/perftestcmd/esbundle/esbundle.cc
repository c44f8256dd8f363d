#include "pkg/command/internal/perftestcmd/esbundle/esbundle.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "pkg/veltrane/perftest/gzip.h"
#include "platform/core/base_encoding.h"
#include "platform/core/quote.h"
#include "platform/proc/command.h"
#include "platform/sourcemap/sourcemap.h"

namespace veltrane::command::internal::perftestcmd::esbundle {

namespace core = platform::core;
namespace proc = platform::proc;

namespace {

constexpr std::string_view kMapComment = "//# sourceMappingURL=data:application/json;base64,";

// The map comment that ends esbuild's output: where its line starts and
// where its Base64 text starts and ends.
struct MapLine {
  size_t line;
  size_t begin;
  size_t end;
};

std::optional<MapLine> FindMapLine(std::string_view output) {
  size_t end = output.size();
  while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r')) --end;
  // memrchr, not rfind: the map line is most of the output, and rfind looks
  // at it a byte at a time.
  const void* nl = ::memrchr(output.data(), '\n', end);
  size_t line = nl ? static_cast<size_t>(static_cast<const char*>(nl) - output.data()) + 1 : 0;
  if (!output.substr(line, end - line).starts_with(kMapComment)) return std::nullopt;
  return MapLine{line, line + kMapComment.size(), end};
}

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

core::Result<std::vector<std::string>> Arguments(std::string_view entry,
                                                 const std::map<std::string, std::string>& defines,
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
  std::optional<MapLine> map = FindMapLine(output);
  if (!map) return {std::move(output), std::nullopt};
  std::string base64 = output.substr(map->begin, map->end - map->begin);
  output.resize(map->line);
  return {std::move(output), std::move(base64)};
}

perftest::ErrorDecoder MapDecoder(std::string text, size_t from) {
  // The map is decoded and read when the service first reports an
  // evaluation error whose frames need it: most uploads never do, and
  // decoding and reading the map of a large bundle costs more than the rest
  // of the client's work.
  struct LazyMap {
    std::string base64;
    size_t from = 0;
    std::once_flag once;
    std::optional<platform::sourcemap::Map> map;
  };
  auto lazy = std::make_shared<LazyMap>();
  lazy->base64 = std::move(text);
  lazy->from = std::min(from, lazy->base64.size());
  return [lazy](int64_t line, int64_t column) -> std::optional<perftest::SourcePosition> {
    std::call_once(lazy->once, [&lazy] {
      if (auto text = core::Base64Encoding::Std().Decode(std::string_view(lazy->base64).substr(lazy->from))) {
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
                         const std::map<std::string, std::string>& defines, const Options& options, size_t limit) {
  auto args = Arguments(entry, defines, options);
  if (!args) return core::Fail(args.error());
  proc::Command cmd{.program = options.esbuild.empty() ? std::string("esbuild") : options.esbuild,
                    .args = std::move(*args)};
  cmd.input = proc::Input::Null();
  // Output past the limit stops esbuild: its run's own context ends.
  auto [run_ctx, stop] = core::WithCancel(ctx);
  struct Stop {
    core::CancelFunc& f;
    ~Stop() { f(); }
  } stopped{stop};
  bool too_large = false;
  // For an upload, the code's compression starts once the output ends with
  // the map comment's whole line: esbuild writes it last, and exiting takes
  // it longer than compressing the code takes. Starting before the map has
  // come would only compete with reading it. The guess is checked against
  // the whole output below.
  std::string output;
  std::shared_ptr<const std::string> early_code;
  std::unique_ptr<perftest::CompressedText> early;
  cmd.output = proc::Sink::StreamTo([&](std::string_view chunk) {
    if (too_large) return;
    if (chunk.size() > limit - output.size()) {
      too_large = true;
      stop();
      return;
    }
    output.append(chunk);
    if (!options.compress || early || !output.ends_with('\n')) return;
    std::optional<MapLine> map = FindMapLine(output);
    if (!map) return;
    early_code = std::make_shared<const std::string>(output, 0, map->line);
    early = std::make_unique<perftest::CompressedText>(early_code);
  });
  // esbuild writes its whole output, most of it the map, in one write.
  cmd.output.pipe_size = 1 << 20;
  // esbuild's own diagnostics, with file and line, are the user's report.
  cmd.error_output = proc::Sink::Inherit();
  proc::RunResult r = proc::Run(run_ctx, cmd);
  if (!r.started) {
    return core::Fail(core::WithCause("cannot run the bundler " + core::Quote(cmd.program) + " (" + r.err.Message() +
                                          "): install esbuild (Debian: apt-get install esbuild) or set " +
                                          std::string(kEsbuildEnv) + " to its path",
                                      r.err));
  }
  if (too_large)
    return core::Fail(
        "esbuild's output is larger than " +
        (limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes") +
        ", too large to read whole");
  if (r.err) {
    // An interrupt from the terminal reaches esbuild too, which may end
    // before the program's own context learns of it.
    std::optional<int> signal = r.state.Signal();
    if (!ctx.Done() && signal && (*signal == SIGINT || *signal == SIGTERM))
      (void)ctx.WaitFor(std::chrono::milliseconds(500));
    if (ctx.Done()) return core::Fail(core::MakeError<InterruptedError>());
    // Not wrapped: esbuild's failure is told by its own diagnostics, and an
    // exit status in the chain would be taken for the program's own.
    return core::Fail("esbuild failed");
  }
  std::optional<MapLine> map = FindMapLine(output);
  const size_t code_end = map ? map->line : output.size();
  Bundle bundle;
  if (early && early_code->size() == code_end) {
    bundle.code = std::move(early_code);
    bundle.stream = std::move(early);
  } else {
    early.reset();
    auto code = std::make_shared<const std::string>(output, 0, code_end);
    if (options.compress) {
      bundle.stream = std::make_unique<perftest::CompressedText>(code);
    } else {
      bundle.stream = std::make_unique<std::istringstream>(*code);
    }
    bundle.code = std::move(code);
  }
  if (map) {
    // The map stays where it is, in the output, until an error needs it.
    output.resize(map->end);
    bundle.error_decoder = MapDecoder(std::move(output), map->begin);
  }
  return bundle;
}

}  // namespace veltrane::command::internal::perftestcmd::esbundle
