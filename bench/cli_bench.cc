// How fast a command line is parsed and help is rendered: the costs every
// invocation of a program built on the command tree pays.
#include <benchmark/benchmark.h>

#include <sstream>

#include "platform/cli/args.h"
#include "platform/cli/command.h"

namespace platform::cli {
namespace {

// A root with persistent flags and a child with a dozen typed flags, about
// the size of a resource command.
struct Tree {
  Command root{"demo"};
  // Points to the child that root owns, so it is valid only as long as root is.
  Command* get = nullptr;
  // The flags registered in the constructor write to this and the next four members by address, so
  // a Tree must stay where it was built while its commands are in use.
  std::string output;
  int limit = 0;
  bool watch = false;
  std::vector<std::string> labels;
  std::chrono::nanoseconds timeout{};

  Tree() {
    root.short_text = "A demonstration tool";
    root.PersistentFlags().String("config", "", "", "configuration `file` to use");
    get = &root.AddCommand(std::make_unique<Command>("get [flags] NAME"));
    get->short_text = "Display one resource";
    get->args = MaximumNArgs(1);
    get->run = [](Command&, const std::vector<std::string>&) { return core::Status{}; };
    FlagSet& f = get->Flags();
    f.StringVar(&output, "output", "o", "table", "output `format`");
    f.IntVar(&limit, "limit", "", 10, "most items to show");
    f.BoolVar(&watch, "watch", "w", false, "watch for changes");
    f.StringSliceVar(&labels, "labels", "l", {}, "labels to match");
    f.DurationVar(&timeout, "timeout", "", std::chrono::seconds(30), "how long to wait");
    // Seven more flags beside the five bound above make the dozen.
    for (int i = 0; i < 7; ++i) f.String("extra-" + std::to_string(i), "", "", "an extra flag");
    // Eight siblings beside get give the root help a list of commands to lay out.
    for (int i = 0; i < 8; ++i) {
      auto& c = root.AddCommand(std::make_unique<Command>("cmd" + std::to_string(i)));
      c.short_text = "Another command";
      c.run = get->run;
    }
  }
};

void BM_ExecuteCommandLine(benchmark::State& state) {
  Tree tree;
  std::ostringstream sink;
  tree.root.SetOut(&sink);
  tree.root.SetErr(&sink);
  // Mixes the forms a parser must tell apart: a short flag with a separate value, a long one with
  // "=", a short switch without a value, a long flag with a separate value, and one positional
  // argument, the most that get accepts.
  const std::vector<std::string> args = {"get", "-o", "json", "--limit=5", "-w", "--timeout", "2m", "pod"};
  for (auto _ : state) {
    tree.root.SetArgs(args);
    benchmark::DoNotOptimize(tree.root.Execute());
  }
}
BENCHMARK(BM_ExecuteCommandLine);

void BM_RenderRootHelp(benchmark::State& state) {
  Tree tree;
  // The help command and flag are added once, before timing starts, so that the loop measures
  // rendering alone.
  tree.root.InitDefaultHelpCmd();
  tree.root.InitDefaultHelpFlag();
  for (auto _ : state) benchmark::DoNotOptimize(tree.root.HelpString());
}
BENCHMARK(BM_RenderRootHelp);

void BM_RenderRootHelpBuiltInLayout(benchmark::State& state) {
  // The renderer is shared by the whole process, so the current one is kept here and put back
  // after the loop; otherwise later benchmarks would run with the built-in layout.
  auto engine = GetTemplateRenderer();
  SetTemplateRenderer(nullptr);
  Tree tree;
  tree.root.InitDefaultHelpCmd();
  tree.root.InitDefaultHelpFlag();
  for (auto _ : state) benchmark::DoNotOptimize(tree.root.HelpString());
  SetTemplateRenderer(engine);
}
BENCHMARK(BM_RenderRootHelpBuiltInLayout);

void BM_CompleteFlagNames(benchmark::State& state) {
  Tree tree;
  std::ostringstream sink;
  tree.root.SetOut(&sink);
  tree.root.SetErr(&sink);
  for (auto _ : state) {
    // Emptied on each pass, or the output of earlier passes would pile up in the buffer.
    sink.str({});
    // The last argument is the word being completed, and a bare "--" leaves the long flag names
    // unnarrowed.
    tree.root.SetArgs({"__complete", "get", "--"});
    benchmark::DoNotOptimize(tree.root.Execute());
  }
}
BENCHMARK(BM_CompleteFlagNames);

}  // namespace
}  // namespace platform::cli
BENCHMARK_MAIN();
