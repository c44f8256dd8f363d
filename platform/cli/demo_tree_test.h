// The small demonstration tree the tests run, the same tree that
// testdata/gen builds for the expected outputs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/args.h"
#include "platform/cli/command.h"

namespace platform::cli {

// The status is the program's exit code. It stays -1 when no pipe could be made, and is also -1
// when a signal ended the program.
struct ProgramResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a program by argument list (no shell in between) and collects what
// it prints.
inline ProgramResult RunProgram(const std::vector<std::string>& argv) {
  ProgramResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // Both streams share one pipe, so their output arrives in the order it was written. The
    // original descriptors are then closed because the copies at 1 and 2 are enough.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which stay in place until execvp replaces the
    // process. The cast is needed because execvp takes pointers to non-const characters, and the
    // null pointer pushed afterwards ends the list.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails, for example because the program is not installed; 127 is the
    // shell's code for a command not found. Unlike exit, _exit skips the exit handlers and
    // buffered output inherited from the test process.
    _exit(127);
  }
  // The parent must give up its write end before reading, or the pipe would keep a writer and the
  // read loop would never see the end of the output.
  close(fds[1]);
  // The pipe is drained before the wait below. In the other order, a program printing more than
  // the pipe holds would block on writing while the parent blocked on waiting.
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// What one in-process run wrote to each stream, with the status Execute returned. As in the tests,
// a status that converts to true is an error.
struct RunResult {
  std::string out;
  std::string err;
  core::Status status;
};

// Flags are bound to the addresses of these fields and the run functions capture the object
// itself, so a tree must stay where it was constructed for as long as its commands are used.
struct DemoTree {
  std::unique_ptr<Command> root = std::make_unique<Command>("demo");
  // Bound flag values.
  std::string config, output, secret, file, dry_run, user, password, dir;
  int verbose = 0, limit = 0;
  bool watch = false, json = false, yaml = false, raw = false;
  std::chrono::nanoseconds timeout{};
  std::vector<std::string> labels, names;
  std::map<std::string, std::string> selector;
  double ratio = 0;
  int32_t tries = 0;
  int64_t size = 0;
  uint8_t level = 0;
  std::vector<std::string> ran;  // the command that ran and its arguments

  DemoTree() {
    using core::Status;
    // Each runnable command gets a copy of this function. It replaces the previous record, so only
    // the latest run is kept: "get pod" leaves {"get", "pod"}.
    auto record = [this](Command& c, const std::vector<std::string>& args) -> Status {
      ran = {c.Name()};
      ran.insert(ran.end(), args.begin(), args.end());
      return {};
    };
    Command& r = *root;
    r.short_text = "A demonstration tool";
    r.long_text = "Demo shows how commands, flags and help fit together.";
    r.version = "1.2.3";
    // Being persistent on the root, this flag and the next reach the subcommands, and it is what
    // fills the inherited options section of their pages. The back quotes mark the value name that
    // help and manual pages show.
    r.PersistentFlags().StringVar(&config, "config", "", "", "configuration `file` to use");
    r.PersistentFlags().CountVar(&verbose, "verbose", "v", "more output");
    r.AddGroup({"basic", "Basic Commands:"});
    r.AddGroup({"other", "Other Commands:"});

    // The first word of the use text becomes the command's name; the rest only appears in the use
    // line.
    auto& get = r.AddCommand(std::make_unique<Command>("get [flags] NAME"));
    get.aliases = {"list", "ls"};
    get.suggest_for = {"fetch"};
    get.group_id = "basic";
    get.short_text = "Display one resource";
    get.long_text = "Get prints one resource\nin the chosen format.";
    get.example = "  demo get pod\n  demo get -o json pod";
    get.args = MaximumNArgs(1);
    // A tab separates a value from its description, and "node" covers the case without one.
    get.valid_args = {"pod\tA pod", "service\tA service", "node"};
    get.run = record;
    FlagSet& f = get.Flags();
    f.StringVar(&output, "output", "o", "table", "output `format`");
    f.IntVar(&limit, "limit", "", 10, "most items to show");
    f.BoolVar(&watch, "watch", "w", false, "watch for changes");
    f.DurationVar(&timeout, "timeout", "", std::chrono::seconds(30), "how long to wait");
    f.StringSliceVar(&labels, "labels", "l", {}, "labels to match");
    f.StringToStringVar(&selector, "selector", "", {}, "field selector");
    f.StringArrayVar(&names, "name", "", {"a"}, "names to show");
    f.Float64Var(&ratio, "ratio", "", 1.5, "sampling ratio");
    f.Int32Var(&tries, "tries", "", 0, "attempts");
    f.Int64Var(&size, "size", "", 0, "size in bytes");
    f.Uint8Var(&level, "level", "", 3, "detail level");
    // Marked hidden just below, so PrintFlags leaves it out of the manual page.
    f.StringVar(&secret, "secret", "", "", "not shown");
    (void)f.MarkHidden("secret");
    (void)get.RegisterFlagCompletionFunc("output", [](Command&, const std::vector<std::string>&, std::string_view) {
      return Completions{{"json\tJSON text", "yaml", "table"}, ShellCompDirective::kNoFileComp};
    });

    auto& create = r.AddCommand(std::make_unique<Command>("create NAME"));
    create.group_id = "basic";
    create.short_text = "Create a resource";
    create.args = ExactArgs(1);
    create.run = record;
    FlagSet& cf = create.Flags();
    cf.StringVar(&file, "file", "f", "", "the `path` of the manifest");
    (void)create.MarkFlagRequired("file");
    (void)create.MarkFlagFilename("file", {"yaml", "json"});
    // Given without a value, the flag means "client"; when absent it is "none". The manual page
    // shows this as --dry-run[="none"], where the brackets say the value may be left out.
    cf.StringVar(&dry_run, "dry-run", "", "none", "dry run `mode`").no_opt_def_val = "client";
    cf.StringVar(&user, "user", "", "", "user name");
    cf.StringVar(&password, "password", "", "", "password");
    (void)create.MarkFlagsRequiredTogether({"user", "password"});
    cf.BoolVar(&json, "json", "", false, "print JSON");
    cf.BoolVar(&yaml, "yaml", "", false, "print YAML");
    (void)create.MarkFlagsMutuallyExclusive({"json", "yaml"});
    cf.StringVar(&dir, "dir", "", "", "a directory");
    (void)create.MarkFlagDirname("dir");

    auto& del = r.AddCommand(std::make_unique<Command>("delete NAME..."));
    del.group_id = "other";
    del.short_text = "Delete resources";
    del.args = MinimumNArgs(1);
    del.run = record;

    // Runnable but deprecated: the command still works, yet the documentation generators write no
    // page for it.
    auto& remove = r.AddCommand(std::make_unique<Command>("remove"));
    remove.deprecated = "use delete instead";
    remove.short_text = "Remove resources";
    remove.run = record;

    auto& secret_cmd = r.AddCommand(std::make_unique<Command>("secret"));
    secret_cmd.hidden = true;
    secret_cmd.short_text = "Not listed";
    secret_cmd.run = record;

    // This command has no run function of its own, but its runnable child keeps it available, so
    // it gets a page.
    auto& cfg = r.AddCommand(std::make_unique<Command>("config"));
    cfg.short_text = "Manage the configuration";
    auto& view = cfg.AddCommand(std::make_unique<Command>("view"));
    view.short_text = "Show the configuration";
    view.run = record;
    view.Flags().BoolVar(&raw, "raw", "", false, "show secrets");

    // With neither a run function nor children this is a help topic, which HasOwnPage turns away.
    auto& env = r.AddCommand(std::make_unique<Command>("environment"));
    env.short_text = "About environment variables";
    env.long_text = "Variables:\n  DEMO_HOME  where demo keeps its files";
  }

  // Sends the root's output to local streams for one run and collects it. The streams are detached
  // again before returning, because the root outlives them and would otherwise keep pointers to
  // destroyed objects.
  RunResult Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    root->SetOut(&out);
    root->SetErr(&err);
    root->SetArgs(std::move(args));
    RunResult r;
    r.status = root->Execute();
    r.out = out.str();
    r.err = err.str();
    root->SetOut(nullptr);
    root->SetErr(nullptr);
    return r;
  }
};

}  // namespace platform::cli
