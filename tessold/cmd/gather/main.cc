// gather [--recursive] [--depth N] [--kubeconfig FILE] [--do-not-expand KIND]... [--sort|--reverse]
//        [-o FORMAT] ARG...
//
// Gathers the resources that the arguments name (files, directories, "-",
// git, chart, HTTP, data and k8s: URLs, in the argument grammar) the way the
// commands do, through the entry filter (source kinds expanded to the
// depth, status fields and comments stripped), and writes them to standard
// output in the resource writer's FORMAT (YAML documents by default). For
// checks and benchmarks.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/quote.h"
#include "platform/kyaml/stream.h"
#include "platform/proc/process_state.h"
#include "tessold/pkg/gather/filter.h"
#include "tessold/pkg/pipes/command.h"
#include "tessold/pkg/resource/resource.h"
#include "tessold/pkg/writer/writer.h"

namespace {

using namespace tessold;
namespace kyaml = platform::kyaml;
namespace core = platform::core;

int Usage() {
  std::fputs(
      "usage: gather [--recursive] [--depth N] [--kubeconfig FILE] [--do-not-expand KIND]... [--sort|--reverse] "
      "[-o FORMAT] ARG...\n",
      stderr);
  return 2;
}

// The error as the program's own runner reports it: a child program's
// words first (git's reason for a failed step), then the error line.
int Report(const core::Error& err) {
  if (const auto* exit = core::As<platform::proc::ExitError>(err); exit && !exit->error_output().empty()) {
    const std::string& said = exit->error_output();
    std::fputs(said.c_str(), stderr);
    if (said.back() != '\n') std::fputc('\n', stderr);
  }
  std::fprintf(stderr, "Error: %s\n", err.Message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool recursive = false, sort = false, reverse = false;
  int depth = 100;
  std::string kubeconfig, output;
  std::vector<std::string> args, do_not_expand;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--") {
      for (i++; i < argc; i++) args.emplace_back(argv[i]);
      break;
    }
    if (a == "--recursive" || a == "-R") {
      recursive = true;
    } else if (a == "--sort") {
      sort = true;
    } else if (a == "--reverse") {
      reverse = true;
    } else if (a == "--depth" && i + 1 < argc) {
      // Strictly a number: a slip such as "--depth 2x" must not quietly
      // expand nothing.
      std::string_view text = argv[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), depth);
      if (ec != std::errc() || end != text.data() + text.size()) {
        std::fprintf(stderr, "Error: --depth takes a whole number, not %s\n", core::Quote(text).c_str());
        return 2;
      }
    } else if (a == "--do-not-expand" && i + 1 < argc) {
      do_not_expand.emplace_back(argv[++i]);
    } else if ((a == "-o" || a == "--output") && i + 1 < argc) {
      output = argv[++i];
    } else if (a.starts_with("--output=")) {
      output = a.substr(9);
    } else if (a == "--kubeconfig" && i + 1 < argc) {
      kubeconfig = argv[++i];
    } else if (a.starts_with("--") || (a.starts_with("-") && a != "-")) {
      return Usage();
    } else {
      args.push_back(std::move(a));
    }
  }
  if (args.empty()) return Usage();

  char cwd_buf[4096];
  std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "/";
  gather::EntryFilter filter{.depth = depth,
                             .sort = sort,
                             .reverse = reverse,
                             .working_directory = cwd,
                             .recursive_directories = recursive,
                             .do_not_expand = do_not_expand,
                             .kubeconfig = kubeconfig,
                             // This tool's start-up: the one read of its environment.
                             .environment = platform::core::Environment::FromProcess()};

  resource::Resource source = resource::NewResource(args);
  auto seed = source.Read();
  if (!seed) return Report(seed.error());
  auto nodes = filter.Filter(*seed);
  if (!nodes) return Report(nodes.error());
  writer::Writer w{
      .format = output, .writer = pipes::StandardOutput(), .clear_annotations = pipes::CommandClearAnnotations()};
  if (auto err = w.Write(*nodes)) return Report(err);
  return 0;
}
