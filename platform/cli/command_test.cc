/*
 * Runs command lines against a demo tree, or against small trees built on the spot, and compares
 * the captured output, the returned error or the recorded order of steps with what is expected. A
 * Status converts to true when it holds an error, so ASSERT_FALSE on one asserts success. Flag
 * values stay in a tree between executions, so table cases build a fresh tree and repeated runs on
 * one tree depend on their order. The global settings, the initialisers and the renderer are
 * shared by the whole process, so the tests that change them put them back before they end.
 */
#include "platform/cli/command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cli/args.h"
#include "platform/cli/completion.h"
#include "platform/cli/demo_tree_test.h"
#include "platform/cli/help.h"
#include "platform/cli/template_renderer.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace platform::cli {
namespace {

using core::Status;

// The name is relative to the expected/ directory of this package's fixtures.
std::string ReadFixture(const std::string& name) {
  return platform::testutil::FixtureText("platform/cli", "expected/" + name);
}

// Removes the lines that start with [Debug] so that completion traces on stderr do not count in
// fixture comparisons. Every line kept gets a newline, so text whose last line lacks one gains it;
// empty text stays empty.
std::string DropDebugLines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // With position 0, rfind can match at the start of the line and nowhere else, which makes this
    // a prefix test; a [Debug] later in a line is kept.
    if (line.rfind("[Debug]", 0) != 0) out += line + "\n";
  }
  return out;
}

// Pairs a command line, without the program name, with the file that holds its expected stdout and
// stderr.
struct Case {
  const char* fixture;
  std::vector<std::string> args;
};

// Outputs of the same tree and command lines under the reference behaviour.
TEST(CommandTest, OutputsMatchFixtures) {
  const Case cases[] = {
      {"help_root.txt", {"--help"}},
      {"help_get.txt", {"get", "--help"}},
      {"help_create.txt", {"help", "create"}},
      {"help_config.txt", {"config", "--help"}},
      {"help_config_view.txt", {"config", "view", "-h"}},
      {"help_environment.txt", {"help", "environment"}},
      {"help_completion.txt", {"completion", "--help"}},
      {"help_completion_bash.txt", {"completion", "bash", "--help"}},
      {"help_completion_zsh.txt", {"completion", "zsh", "--help"}},
      {"help_completion_fish.txt", {"completion", "fish", "--help"}},
      {"help_completion_powershell.txt", {"completion", "powershell", "--help"}},
      {"version.txt", {"--version"}},
      {"run_bare_root.txt", {}},
      {"unknown_command.txt", {"gte"}},
      {"unknown_flag.txt", {"get", "--bogus"}},
      {"required_flag.txt", {"create", "x"}},
      {"deprecated.txt", {"remove"}},
      {"complete_root.txt", {"__complete", ""}},
      {"complete_root_g.txt", {"__complete", "g"}},
      {"complete_flags.txt", {"__complete", "get", "-"}},
      {"complete_flags_long.txt", {"__complete", "get", "--l"}},
      {"complete_flag_value.txt", {"__complete", "get", "--output", ""}},
      {"complete_flag_value_eq.txt", {"__complete", "get", "--output=j"}},
      {"complete_valid_args.txt", {"__complete", "get", ""}},
      {"complete_nodesc.txt", {"__completeNoDesc", "get", ""}},
      {"complete_required.txt", {"__complete", "create", ""}},
      {"complete_file_ext.txt", {"__complete", "create", "-f", ""}},
      {"complete_dir.txt", {"__complete", "create", "--dir", ""}},
      {"complete_help.txt", {"__complete", "help", ""}},
      {"complete_together.txt", {"__complete", "create", "--user", "u", "-"}},
      {"complete_exclusive.txt", {"__complete", "create", "--json", "--"}},
      {"complete_unknown.txt", {"__complete", "nope", ""}},
      {"complete_bad_flag.txt", {"__complete", "get", "--bogus", ""}},
      {"complete_help_flag.txt", {"__complete", "get", "--help", ""}},
      {"complete_completion.txt", {"__complete", "completion", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // A new tree for each case: a flag such as --help set by one case would still be set in the
    // next.
    DemoTree demo;
    RunResult r = demo.Run(c.args);
    // Both streams are joined under marker lines into one string, so text that moves from stdout
    // to stderr fails the comparison even when the words are unchanged.
    EXPECT_EQ("--- stdout\n" + r.out + "--- stderr\n" + DropDebugLines(r.err), ReadFixture(c.fixture));
  }
}

TEST(CommandTest, CompletionScriptsMatchFixtures) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    DemoTree demo;
    RunResult r = demo.Run({"completion", shell});
    EXPECT_EQ(r.out, ReadFixture(std::string("script_") + shell + ".txt"));
    EXPECT_EQ(r.err, "");
  }
  // Without descriptions the script must call __completeNoDesc in place of __complete. The blanks
  // in the searched text make it match as a whole word.
  DemoTree demo;
  RunResult plain = demo.Run({"completion", "bash", "--no-descriptions"});
  EXPECT_NE(plain.out.find(" __completeNoDesc "), std::string::npos);
}

TEST(CommandTest, FindResolvesAliasesAndLeavesFlags) {
  DemoTree demo;
  // The alias ls resolves to get. The flag, its value and the argument are handed on unparsed and
  // in their order.
  auto found = demo.root->Find({"ls", "-o", "json", "pod"});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->command->CommandPath(), "demo get");
  EXPECT_EQ(found->args, (std::vector<std::string>{"-o", "json", "pod"}));

  // Find must know that --config takes a value: it skips x, then takes config and view as command
  // names. The two names are removed from the arguments, while the flag in front of them stays for
  // the command found to parse.
  auto nested = demo.root->Find({"--config", "x", "config", "view"});
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->command->CommandPath(), "demo config view");
  EXPECT_EQ(nested->args, (std::vector<std::string>{"--config", "x"}));

  // The switch is turned off again before the assertions, because a failing ASSERT returns from
  // the test at once and would leave prefix matching on for the tests that follow. The prefix cre
  // fits one command; c fits three and is an error, not a pick of the first.
  GlobalSettings().enable_prefix_matching = true;
  auto prefix = demo.root->Find({"cre", "x"});
  auto ambiguous = demo.root->Find({"c"});  // create, config, completion
  GlobalSettings().enable_prefix_matching = false;
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(prefix->command->Name(), "create");
  EXPECT_FALSE(ambiguous.has_value());

  // The edit distance from fetch to get is 3 (one letter replaced, two dropped), above the default
  // limit of 2, and fetch is no prefix of get, so the hint comes from the suggest_for words.
  auto unknown = demo.root->Find({"fetch"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), "unknown command \"fetch\" for \"demo\"\n\nDid you mean this?\n\tget\n");
  // Control characters in the typed word are escaped in the message. With nothing close to
  // suggest, the message ends after the command path, without a trailing newline.
  auto tab = demo.root->Find({"zz\tzz"});
  ASSERT_FALSE(tab.has_value());
  EXPECT_EQ(tab.error().Message(), "unknown command \"zz\\tzz\" for \"demo\"");
}

// Covers the three sources of a suggestion. gte is at distance 2 from get, cre is at distance 3
// from create but is a prefix of it, and fetch is a listed word. GET shows that letter case is
// ignored.
TEST(CommandTest, SuggestionsByDistancePrefixAndWords) {
  DemoTree demo;
  struct {
    const char* typed;
    std::vector<std::string> want;
  } cases[] = {
      {"gte", {"get"}}, {"GET", {"get"}}, {"cre", {"create"}}, {"fetch", {"get"}},
      {"xyzzy", {}},    {"secret", {}},   {"remove", {}},      {"dlete", {"delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(demo.root->SuggestionsFor(c.typed), c.want);
  }
  // gte had a match above, so the empty text here is due to the switch alone.
  demo.root->disable_suggestions = true;
  EXPECT_EQ(SuggestionsText(*demo.root, "gte"), "");
}

// Calls the rules directly, without executing the tree; the command is passed for its path in the
// messages and for its valid_args.
TEST(CommandTest, ArgumentRules) {
  Command root("root");
  auto& sub = root.AddCommand(std::make_unique<Command>("sub"));
  // The text after the tab is a description. OnlyValidArgs must compare just the part before it,
  // or alpha would be refused below.
  sub.valid_args = {"alpha\tfirst", "beta"};
  struct {
    PositionalArgs rule;
    std::vector<std::string> args;
    const char* error;  // empty: accepted
  } cases[] = {
      {NoArgs(), {}, ""},
      {NoArgs(), {"x"}, "unknown command \"x\" for \"root sub\""},
      {ExactArgs(1), {"a", "b"}, "accepts 1 arg(s), received 2"},
      {ExactArgs(1), {"a"}, ""},
      {MinimumNArgs(1), {}, "requires at least 1 arg(s), only received 0"},
      {MaximumNArgs(1), {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {RangeArgs(1, 2), {"a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {RangeArgs(1, 2), {"a", "b"}, ""},
      {OnlyValidArgs(), {"alpha", "beta"}, ""},
      {OnlyValidArgs(), {"gamma"}, "invalid argument \"gamma\" for \"root sub\""},
      {MatchAll({ExactArgs(1), OnlyValidArgs()}), {"alpha", "beta"}, "accepts 1 arg(s), received 2"},
      {MatchAll({ExactArgs(1), OnlyValidArgs()}), {"delta"}, "invalid argument \"delta\" for \"root sub\""},
  };
  // The MatchAll cases show that the first failing rule gives the error: alpha and beta are both
  // valid but too many, so the count is reported, while a lone delta passes the count and fails on
  // its value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Status err = c.rule(sub, c.args);
    EXPECT_EQ(err.Message(), c.error);
  }
}

// Records the order in which steps run.
struct Recorder {
  std::vector<std::string> steps;
  // Makes a step that appends "name:command" and returns the given result. The command is the one
  // passed in, not the one that owns the hook, so a hook of mid run for leaf records
  // "ppre(mid):leaf". The step keeps a pointer to this recorder, which must therefore outlive the
  // commands that hold it.
  RunFunc Step(std::string name, Status result = {}) {
    return [this, name, result](Command& c, const std::vector<std::string>&) {
      steps.push_back(name + ":" + c.Name());
      return result;
    };
  }
};

// By default the hooks of mid, the nearest ancestor, hide those of root. With traversal both run,
// root first before the run step and root last after it. A failing run step skips post_run and the
// persistent post-run hooks, but the finalisers still run.
TEST(CommandTest, HooksRunInOrder) {
  struct {
    bool traverse;
    bool fail_run;
    std::vector<std::string> want;
  } cases[] = {
      {false, false, {"init", "ppre(mid):leaf", "pre:leaf", "run:leaf", "post:leaf", "ppost(mid):leaf", "fin"}},
      {true,
       false,
       {"init", "ppre(root):leaf", "ppre(mid):leaf", "pre:leaf", "run:leaf", "post:leaf", "ppost(mid):leaf",
        "ppost(root):leaf", "fin"}},
      {false, true, {"init", "ppre(mid):leaf", "pre:leaf", "run:leaf", "fin"}},
  };
  for (const auto& c : cases) {
    // Declared before the tree so that it is destroyed after it; the steps below point into it.
    Recorder rec;
    // Drops the functions of the previous pass, which refer to a recorder that no longer exists
    // and would otherwise be called again.
    ResetInitializers();
    OnInitialize([&] { rec.steps.push_back("init"); });
    OnFinalize([&] { rec.steps.push_back("fin"); });
    GlobalSettings().enable_traverse_run_hooks = c.traverse;
    Command root("root");
    root.persistent_pre_run = rec.Step("ppre(root)");
    root.persistent_post_run = rec.Step("ppost(root)");
    auto& mid = root.AddCommand(std::make_unique<Command>("mid"));
    mid.persistent_pre_run = rec.Step("ppre(mid)");
    mid.persistent_post_run = rec.Step("ppost(mid)");
    auto& leaf = mid.AddCommand(std::make_unique<Command>("leaf"));
    leaf.pre_run = rec.Step("pre");
    leaf.run = rec.Step("run", c.fail_run ? core::New("boom") : Status{});
    leaf.post_run = rec.Step("post");
    std::ostringstream out, err;
    root.SetOut(&out);
    root.SetErr(&err);
    // Leaves the error line as the only text on stderr, so it can be compared exactly.
    root.silence_usage = true;
    root.SetArgs({"mid", "leaf"});
    Status status = root.Execute();
    EXPECT_EQ(rec.steps, c.want);
    EXPECT_EQ(status.Message(), c.fail_run ? "boom" : "");
    EXPECT_EQ(err.str(), c.fail_run ? "Error: boom\n" : "");
  }
  GlobalSettings().enable_traverse_run_hooks = false;
  // The last pair of functions refers to a recorder that is gone, so it must not reach the next
  // test's execution.
  ResetInitializers();
}

// Each of these command lines ends in printing help or a version and succeeds, even config, which
// is a parent without a run step.
TEST(CommandTest, HelpVersionAndBareParentsSkipInitialisersAndHooks) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"-v"}, {"config"}, {"get", "-h"}, {"help", "get"}}) {
    int inits = 0;
    // Needed on every pass, since the function registered before it holds a reference to that
    // pass's counter.
    ResetInitializers();
    OnInitialize([&] { ++inits; });
    DemoTree demo;
    bool hooked = false;
    // Set on the root, so that it would apply to any descendant without a nearer persistent
    // pre-run hook.
    demo.root->persistent_pre_run = [&](Command&, const std::vector<std::string>&) -> Status {
      hooked = true;
      return {};
    };
    RunResult r = demo.Run(args);
    EXPECT_TRUE(r.status.Message().empty()) << r.status.Message();
    // "help get" runs the help command itself, which has hooks of its own.
    if (args[0] != "help") {
      EXPECT_EQ(inits, 0);
      EXPECT_FALSE(hooked);
    }
  }
  ResetInitializers();
}

// Each failing case breaks one rule while meeting the others: the flag group cases pass -f, for
// example, so that the missing required flag does not mask the group error.
TEST(CommandTest, FlagGroupsAndRequiredFlags) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"create", "-f", "m.yaml", "x"}, ""},
      {{"create", "x"}, "required flag(s) \"file\" not set"},
      {{"create", "-f", "m", "--user", "u", "x"},
       "if any flags in the group [user password] are set they must all be set; missing [password]"},
      {{"create", "-f", "m", "--user", "u", "--password", "p", "x"}, ""},
      {{"create", "-f", "m", "--json", "--yaml", "x"},
       "if any flags in the group [json yaml] are set none of the others can be; [json yaml] were all set"},
      {{"create", "-f", "m", "x", "y"}, "accepts 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    DemoTree demo;
    // Silencing affects printing alone: the error must still come back in the status while stderr
    // stays empty.
    demo.root->silence_errors = true;
    demo.root->silence_usage = true;
    RunResult r = demo.Run(c.args);
    EXPECT_EQ(r.status.Message(), c.error);
    EXPECT_EQ(r.err, "");
  }

  Command root("root");
  auto& sub = root.AddCommand(std::make_unique<Command>("sub"));
  sub.run = [](Command&, const std::vector<std::string>&) { return Status{}; };
  sub.Flags().String("a", "", "", "");
  sub.Flags().String("b", "", "", "");
  // False means that marking succeeded. The call after it names an undefined flag and gets an
  // error value back.
  ASSERT_FALSE(sub.MarkFlagsOneRequired({"a", "b"}));
  EXPECT_EQ(sub.MarkFlagsOneRequired({"a", "zz"}).Message(),
            "failed to find flag \"zz\" and mark it as being required in a flag group");
  root.silence_errors = root.silence_usage = true;
  root.SetArgs({"sub"});
  EXPECT_EQ(root.Execute().Message(), "at least one of the flags in the group [a b] is required");
  // This run comes second on purpose. Had --b been set first, it would still count as set in the
  // run without flags, and the missing group would go unnoticed.
  root.SetArgs({"sub", "--b", "x"});
  EXPECT_FALSE(root.Execute());
}

// --config and the counting flag -v belong to the root but are given after get. -vv counts twice,
// hence 2.
TEST(CommandTest, PersistentFlagsReachChildrenAndMarkParents) {
  DemoTree demo;
  RunResult r = demo.Run({"get", "--config", "c.yaml", "-vv", "pod"});
  ASSERT_FALSE(r.status) << r.status.Message();
  EXPECT_EQ(demo.config, "c.yaml");
  EXPECT_EQ(demo.verbose, 2);
  // Parsing happened on get, yet the root's own set must also report the change, so that code
  // asking the root sees it.
  EXPECT_TRUE(demo.root->PersistentFlags().Changed("config"));
  EXPECT_EQ(demo.ran, (std::vector<std::string>{"get", "pod"}));
}

TEST(CommandTest, DeprecatedFlagWarnsAndStillWorks) {
  DemoTree demo;
  // The result of Find is a temporary, but the command it points to is owned by the tree, so the
  // reference stays valid.
  Command& get = *demo.root->Find({"get"})->command;
  ASSERT_FALSE(get.Flags().MarkDeprecated("limit", "use --max instead"));
  RunResult r = demo.Run({"get", "--limit", "3"});
  ASSERT_FALSE(r.status) << r.status.Message();
  EXPECT_EQ(demo.limit, 3);
  // The warning goes to the output writer rather than the error writer, and the value 3 is stored
  // all the same.
  EXPECT_EQ(r.out, "Flag --limit has been deprecated, use --max instead\n");
  auto help = demo.Run({"get", "--help"});
  // A deprecated flag is left out of the help although it still parses.
  EXPECT_EQ(help.out.find("--limit"), std::string::npos);
}

TEST(CommandTest, ContextReachesEverySteps) {
  // The address of this variable serves as the key, so its value does not matter. It is static so
  // that the address is the same wherever it is used.
  static const int key = 0;
  Command root("root");
  std::vector<int> seen;
  // Records -1 when the context holds no value, so a step that missed the context shows up in the
  // list instead of crashing.
  auto record = [&](Command& c, const std::vector<std::string>&) -> Status {
    const int* v = c.Context().ValueAs<int>(&key);
    seen.push_back(v ? *v : -1);
    return {};
  };
  root.persistent_pre_run = record;
  auto& sub = root.AddCommand(std::make_unique<Command>("sub"));
  sub.run = record;
  root.SetArgs({"sub"});
  // The context is handed to the root, and both the root's hook and the child's run step must see
  // 7.
  ASSERT_FALSE(root.ExecuteContext(core::WithValue(core::Background(), &key, 7)));
  EXPECT_EQ(seen, (std::vector<int>{7, 7}));
}

TEST(CommandTest, UnknownHelpTopicAndUnknownGroup) {
  DemoTree demo;
  // All the words of the unknown topic are listed, each in backquotes, and the root's usage
  // follows.
  RunResult r = demo.Run({"help", "nope", "more"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Unknown help topic [`nope` `more`]");
  EXPECT_NE(r.out.find("Usage:\n  demo [command]"), std::string::npos);

  Command root("root");
  auto& sub = root.AddCommand(std::make_unique<Command>("sub"));
  // Adding the child with an undefined group is accepted; the error comes from executing the tree,
  // before the command is allowed to succeed.
  sub.group_id = "missing";
  sub.run = [](Command&, const std::vector<std::string>&) { return Status{}; };
  std::ostringstream sink;
  root.SetErr(&sink);
  root.SetArgs({"sub"});
  EXPECT_EQ(root.Execute().Message(), "group id \"missing\" is not defined for subcommand \"root sub\"");
}

TEST(CommandTest, TraverseParsesParentFlagsOnTheWay) {
  Command root("root");
  root.traverse_children = true;
  // The pointer leads to the flag's value, which parsing updates in place. The flag is local, not
  // persistent, so sub does not inherit it and it can be parsed on the way down only.
  std::string* where = root.Flags().String("where", "w", "", "local to root");
  auto& sub = root.AddCommand(std::make_unique<Command>("sub"));
  std::vector<std::string> got;
  sub.run = [&](Command&, const std::vector<std::string>& args) {
    got = args;
    return Status{};
  };
  root.SetArgs({"--where", "here", "sub", "x"});
  ASSERT_FALSE(root.Execute());
  EXPECT_EQ(*where, "here");
  EXPECT_EQ(got, (std::vector<std::string>{"x"}));

  // Without traversal a flag of the root only is unknown to the child.
  Command plain("root");
  plain.Flags().String("where", "w", "", "local to root");
  auto& child = plain.AddCommand(std::make_unique<Command>("sub"));
  child.run = [](Command&, const std::vector<std::string>&) { return Status{}; };
  plain.silence_errors = plain.silence_usage = true;
  plain.SetArgs({"sub", "--where", "here"});
  EXPECT_EQ(plain.Execute().Message(), "unknown flag: --where");
}

// With no subcommands and no argument rule, free words are arguments and not unknown commands.
TEST(CommandTest, RootWithoutChildren) {
  Command solo("solo");
  solo.valid_args = {"alpha", "beta"};
  std::vector<std::string> got;
  solo.run = [&](Command&, const std::vector<std::string>& args) {
    got = args;
    return Status{};
  };
  std::ostringstream out, err;
  solo.SetOut(&out);
  solo.SetErr(&err);
  solo.SetArgs({"anything", "goes"});
  ASSERT_FALSE(solo.Execute());
  EXPECT_EQ(got, (std::vector<std::string>{"anything", "goes"}));
  // Completion works although the completion command is its only child.
  solo.SetArgs({"__complete", "a"});
  ASSERT_FALSE(solo.Execute());
  // The word a keeps alpha and drops beta. The last line is the directive: 4 is kNoFileComp, so
  // the shell does not add file names.
  EXPECT_EQ(out.str(), "alpha\n:4\n");
  // The commands added for the execution must be taken out again, or the next run would treat this
  // root as one with subcommands.
  EXPECT_TRUE(solo.Commands().empty());
}

// The program's own -h wins: the help flag is added without a shorthand, and its line is padded so
// that the long names still align.
TEST(CommandTest, HelpFlagYieldsItsShorthand) {
  Command root("root");
  root.Flags().String("host", "h", "", "the host");
  root.run = [](Command&, const std::vector<std::string>&) { return Status{}; };
  std::ostringstream out;
  root.SetOut(&out);
  root.SetArgs({"--help"});
  ASSERT_FALSE(root.Execute());
  EXPECT_NE(out.str().find("      --help          help for root\n  -h, --host string   the host\n"), std::string::npos)
      << out.str();
}

TEST(CommandTest, SilencedErrorsPrintNothing) {
  DemoTree demo;
  demo.root->silence_errors = true;
  RunResult unknown = demo.Run({"gte"});
  EXPECT_EQ(unknown.err, "");
  // The first 31 characters reach up to demo, before its closing quote, so the check does not
  // depend on the suggestions that follow.
  EXPECT_EQ(unknown.status.Message().substr(0, 31), "unknown command \"gte\" for \"demo");
  RunResult bad_flag = demo.Run({"get", "--bogus"});
  EXPECT_EQ(bad_flag.err, "");
  EXPECT_NE(bad_flag.out.find("Usage:"), std::string::npos);  // usage still shown
}

// A command may execute the tree again from inside its run step, as a
// version command does to print the root's version form.
TEST(CommandTest, NestedExecutionFromARunStep) {
  Command root("tool");
  root.version = "5.1.13";
  root.annotations["BuildCommit"] = "abc";
  int hooks = 0;
  root.persistent_pre_run = [&](Command&, const std::vector<std::string>&) -> Status {
    ++hooks;
    return {};
  };
  auto& version = root.AddCommand(std::make_unique<Command>("version"));
  std::string* output = version.Flags().String("output", "o", "", "output `format`");
  // The steps capture the test's locals by reference, which is fine because every execution
  // happens within this scope.
  version.run = [&](Command& c, const std::vector<std::string>&) -> Status {
    if (*output == "yaml")
      c.Root().SetVersionTemplate("version: '{{ .Version }}'\ncommit: '{{ .Annotations.BuildCommit }}'\n");
    // This replaces the arguments stored in the root while the outer run is under way; the outer
    // run has already resolved its command and parsed its flags.
    c.Root().SetArgs({"--version"});
    return c.Root().Execute();
  };
  std::ostringstream out;
  root.SetOut(&out);
  root.SetArgs({"version"});
  ASSERT_FALSE(root.Execute());
  EXPECT_EQ(out.str(), "tool version 5.1.13\n");
  EXPECT_EQ(hooks, 1);  // the nested run stops at the version flag

  // Clears the first run's text. The arguments must be set again as well, since the run step left
  // --version in the root. The yaml form comes last because its flag value and template stay in
  // the tree.
  out.str("");
  root.SetArgs({"version", "-o", "yaml"});
  ASSERT_FALSE(root.Execute());
  EXPECT_EQ(out.str(), "version: '5.1.13'\ncommit: 'abc'\n");
}

TEST(CommandTest, ReplaceableHelpUsageAndFlagErrors) {
  DemoTree demo;
  std::vector<std::string> calls;
  // Set on the root and used for get: the nearest ancestor's function applies, but it is given the
  // command concerned.
  demo.root->SetHelpFunc([&](Command& c, const std::vector<std::string>&) { calls.push_back("help:" + c.Name()); });
  demo.root->SetUsageFunc([&](Command& c) -> Status {
    calls.push_back("usage:" + c.Name());
    return {};
  });
  demo.root->SetFlagErrorFunc([](Command& c, Status err) { return core::Wrap(err, c.Name()); });
  RunResult help = demo.Run({"get", "--help"});
  RunResult bad = demo.Run({"get", "--bogus"});
  // The rejected flag leads to one usage call for get and no help call.
  EXPECT_EQ(calls, (std::vector<std::string>{"help:get", "usage:get"}));
  EXPECT_EQ(bad.status.Message(), "get: unknown flag: --bogus");
  EXPECT_EQ(bad.err, "Error: get: unknown flag: --bogus\n");

  auto custom = std::make_unique<Command>("help [topic]");
  custom->short_text = "Our own help";
  custom->run = [&](Command&, const std::vector<std::string>& args) -> Status {
    calls.push_back("custom help " + args.at(0));
    return {};
  };
  DemoTree other;
  // Hands the command over to the tree; custom is null from here on.
  other.root->SetHelpCommand(std::move(custom));
  RunResult r = other.Run({"help", "get"});
  ASSERT_FALSE(r.status);
  EXPECT_EQ(calls.back(), "custom help get");
  // The replacement also takes the built-in command's place in the root's listing, with its own
  // short text.
  EXPECT_NE(other.Run({"--help"}).out.find("  help        Our own help\n"), std::string::npos);
}

// In the first case --flag takes x, which leaves a and b. In the second, -- ends flag parsing and
// is itself dropped. In the third nothing is parsed, so even --help arrives as an argument and
// prints no help.
TEST(CommandTest, PositionalArgumentsReachTheRunStep) {
  struct {
    bool disable_parsing;
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {false, {"raw", "a", "--flag", "x", "b"}, {"a", "b"}},
      {false, {"raw", "a", "--", "--flag", "-z"}, {"a", "--flag", "-z"}},
      {true, {"raw", "a", "--flag", "x", "-z", "--help"}, {"a", "--flag", "x", "-z", "--help"}},
  };
  for (const auto& c : cases) {
    Command root("root");
    auto& raw = root.AddCommand(std::make_unique<Command>("raw"));
    raw.disable_flag_parsing = c.disable_parsing;
    // Defined in every case, so that the unparsed case shows a known flag passed through
    // untouched.
    raw.Flags().String("flag", "", "", "");
    std::vector<std::string> got;
    raw.run = [&](Command&, const std::vector<std::string>& args) {
      got = args;
      return Status{};
    };
    root.SetArgs(c.args);
    ASSERT_FALSE(root.Execute());
    EXPECT_EQ(got, c.want);
  }
}

// Without the template engine the built-in texts are laid out directly, the
// same way; other texts then cannot be rendered.
TEST(CommandTest, BuiltInLayoutWithoutTemplateEngine) {
  // Held so that the engine can be put back at the end; the renderer is shared by the whole
  // process.
  auto engine = GetTemplateRenderer();
  SetTemplateRenderer(nullptr);
  const Case cases[] = {{"help_root.txt", {"--help"}},
                        {"help_get.txt", {"get", "--help"}},
                        {"help_config.txt", {"config", "--help"}},
                        {"help_environment.txt", {"help", "environment"}},
                        {"version.txt", {"--version"}},
                        {"unknown_flag.txt", {"get", "--bogus"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    DemoTree demo;
    RunResult r = demo.Run(c.args);
    // Compared with the same fixtures as the engine's output, so both ways of rendering must agree
    // to the byte.
    EXPECT_EQ("--- stdout\n" + r.out + "--- stderr\n" + r.err, ReadFixture(c.fixture));
  }
  DemoTree demo;
  // Just the usage template is replaced, yet --help fails too, because the help includes the
  // usage.
  demo.root->SetUsageTemplate("{{.Name}}");
  RunResult r = demo.Run({"--help"});
  EXPECT_NE(r.err.find("no template renderer"), std::string::npos);
  SetTemplateRenderer(engine);
}

// The renderer lays the built-in version text out without the engine; it
// must be the text the engine renders from the template.
TEST(CommandTest, DefaultVersionTextIsWhatTheEngineRenders) {
  // The last use line gives an empty name, an edge both renderings must lay out alike.
  for (const char* use : {"demo", "demo [flags] NAME", ""}) {
    // The percent sign must come out as it is, so the version may not be used as a format string.
    for (const char* version : {"1.2.3", "", "5 %d"}) {
      Command cmd(use);
      cmd.version = version;
      tmpl::Template t("version");
      t.Funcs(TemplateFuncs());
      ASSERT_FALSE(t.Parse(kDefaultVersionTemplate));
      std::string engine, rendered;
      ASSERT_FALSE(t.Execute(engine, value::Ref(cmd)));
      ASSERT_FALSE(EngineRenderer().Render(kDefaultVersionTemplate, cmd, rendered));
      EXPECT_EQ(rendered, engine) << use << " " << version;
    }
  }
}

TEST(CommandTest, ProgramTemplatesAndFunctions) {
  AddTemplateFunc("Shout", tmpl::Function({tmpl::ArgType::kString}, [](std::span<const value::Value> a) {
                    return core::Result<value::Value>(value::Value(std::string(a[0].AsString()) + "!"));
                  }));
  DemoTree demo;
  // A section of the program's own, shown at the root only.
  std::string usage(kDefaultUsageTemplate);
  const std::string marker = "{{if .HasHelpSubCommands}}";
  // The section goes right before the marker. If the built-in template lost that text, find would
  // give npos and insert would throw. Parent is null at the root, which makes the condition true
  // there alone.
  usage.insert(usage.find(marker), "{{if not .Parent}}\n\nNotes:\n  {{Shout .Annotations.note}}{{end}}");
  demo.root->SetUsageTemplate(usage);
  demo.root->annotations["note"] = "read the docs";
  RunResult root_help = demo.Run({"--help"});
  EXPECT_NE(root_help.out.find("  -v, --verbose count   more output\n      --version         version for demo\n\n"
                               "Notes:\n  read the docs!\n\nAdditional help topics:"),
            std::string::npos)
      << root_help.out;
  RunResult get_help = demo.Run({"get", "--help"});
  // get uses the root's template, since it has none of its own, but the condition leaves the
  // section out.
  EXPECT_EQ(get_help.out.find("Notes:"), std::string::npos);

  // Flags keep their values between executions of one tree, as the help
  // flag given above would; the version checks use fresh trees.
  DemoTree versioned;
  versioned.root->SetVersionTemplate("{{ .Version }} {{ len .Commands }}");
  // The output is the template's text with nothing added, not even a newline.
  EXPECT_EQ(versioned.Run({"--version"}).out, "1.2.3 9");

  DemoTree broken;
  // A bad field is not noticed when the template is set; the error comes back from the execution
  // that renders it.
  broken.root->SetVersionTemplate("{{ .Nope }}");
  RunResult bad = broken.Run({"--version"});
  EXPECT_NE(bad.status.Message().find("can't evaluate field Nope"), std::string::npos) << bad.status.Message();
}

}  // namespace
}  // namespace platform::cli
