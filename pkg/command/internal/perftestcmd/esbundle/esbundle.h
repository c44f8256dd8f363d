// The bundler call: esbuild, run as a child program by argument list,
// combines an ECMAScript module with everything it imports into one script
// and gives the source map that leads positions in it back to the user's
// files. Nothing is written to disk.
//
// The program is Debian's `esbuild` package (0.17), which scripts/setup
// installs: one pinned version from the distribution that supplies every
// other dependency, never downloaded, with no npm registry at build or run
// time. It is found as `esbuild` on the search path or at the path in
// VELTRANE_ESBUILD; when it is missing the command says how to install it.
// The map comes inline on esbuild's standard output and is split off in
// memory, because esbuild writes an external map only to disk; it is decoded
// only when an evaluation error needs it. esbuild writes its whole output in
// one write, through a 1 MB pipe. For an upload the gzip compression
// (perftest::CompressedText) starts as soon as the map line has come, while
// esbuild exits, which takes longer; the whole output is checked against
// that guess once esbuild has ended.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/veltrane/perftest/errors.h"
#include "platform/core/context.h"
#include "platform/core/file.h"
#include "platform/core/result.h"

namespace veltrane::command::internal::perftestcmd::esbundle {

// The variable that names the esbuild program when it is not "esbuild" on
// the search path.
inline constexpr std::string_view kEsbuildEnv = "VELTRANE_ESBUILD";

struct Options {
  // The program; empty means "esbuild" found on the search path.
  std::string esbuild;
  // Coloured diagnostics (standard error is a terminal).
  bool color = false;
  // The bundle is for upload: its gzip compression starts as soon as
  // esbuild has written the code, while the map still comes and esbuild
  // exits, which takes longer than compressing.
  bool compress = false;
};

struct Bundle {
  // The script, without the map comment.
  std::shared_ptr<const std::string> code;
  // The script to read: with Options::compress a perftest::CompressedText,
  // whose upload takes the compression started early.
  std::unique_ptr<std::istream> stream;
  // Empty when the bundler gave no map.
  perftest::ErrorDecoder error_decoder;
};

// Whether key may be defined: an identifier or a dotted path of them.
bool IsDefineKey(std::string_view key);

// The arguments esbuild gets for entry with defines: the entry "./"-prefixed
// unless absolute, so it never reads as an option, each define one
// "--define:KEY=VALUE" element.
platform::core::Result<std::vector<std::string>> Arguments(std::string_view entry,
                                                           const std::map<std::string, std::string>& defines,
                                                           const Options& options);

// esbuild stopped because ctx ended (the command was interrupted or
// terminated, which may have reached esbuild first): "esbuild was
// interrupted", and Is kErrCanceled.
class InterruptedError final : public platform::core::ErrorBase {
 public:
  std::string Message() const override { return "esbuild was interrupted"; }
  std::vector<platform::core::Error> Unwrap() const override { return {platform::core::kErrCanceled}; }
};

// The most of esbuild's output that is read: a bundle and its map past it
// fail with "esbuild's output is larger than 128 MiB, too large to read
// whole", and esbuild is stopped.
inline constexpr size_t kMaxOutput = platform::core::kMaxReadWhole;

// Bundles entry. esbuild prints its own diagnostics on standard error; a
// failed build is "esbuild failed" after them. At most limit bytes of its
// output are read.
platform::core::Result<Bundle> Run(const platform::core::Context& ctx, std::string_view entry,
                                   const std::map<std::string, std::string>& defines, const Options& options,
                                   size_t limit = kMaxOutput);

// Splits esbuild's output with an inline map into the code without the map
// comment and the map's Base64 text (none when there is no map comment).
std::pair<std::string, std::optional<std::string>> SplitInlineMap(std::string output);

// Leads positions in the bundle back through the source map given as the
// Base64 text of an inline map comment, from offset `from` of text to its
// end (the bundler's whole output can be kept as it is); a text that is not
// Base64 or not a source map leads nowhere.
perftest::ErrorDecoder MapDecoder(std::string text, size_t from = 0);

}  // namespace veltrane::command::internal::perftestcmd::esbundle
