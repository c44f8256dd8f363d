/*
 * Checks the completion code from two sides: by running generated bash scripts in a real bash, and
 * by calling the library directly in the test process. For the bash tests, GenCompletionScript
 * writes into a string stream, WriteTemp puts that text on disk, and RunProgram starts bash on the
 * path and returns its exit status and output for comparison. The other tests read directive
 * texts, run a "__complete" request through Execute, and confirm that unsuitable shells and
 * program names are refused.
 */
#include "platform/cli/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cli/demo_tree_test.h"
#include "platform/core/quote.h"

namespace platform::cli {
namespace {

// The name is appended directly because TempDir ends in a separator. The unnamed stream is
// destroyed at the end of its statement, so the text is on disk before a caller hands the path to
// another process.
std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

TEST(CompletionTest, BashScriptParsesAndLoads) {
  for (bool descriptions : {true, false}) {
    DemoTree demo;
    std::ostringstream script;
    ASSERT_FALSE(GenCompletionScript(*demo.root, "bash", descriptions, script));
    std::string path = WriteTemp("demo_completion.bash", script.str());

    // The -n option makes bash parse without executing, which tells a syntax error apart from a
    // failure while loading.
    ProgramResult syntax = RunProgram({"bash", "-n", path});
    EXPECT_EQ(syntax.status, 0) << syntax.output;

    // The "_" argument fills $0, so the path arrives as $1 and needs no quoting inside the script
    // text.
    ProgramResult loaded =
        RunProgram({"bash", "-c", "set -e; source \"$1\"; complete -p demo; type -t __start_demo", "_", path});
    EXPECT_EQ(loaded.status, 0) << loaded.output;
    EXPECT_EQ(loaded.output,
              "complete -o default -F __start_demo demo\n"
              "function\n");
  }
}

// The bash script asks the program for candidates: a fake program on the
// search path answers like the demo tree does, and the script's completion
// function turns the answer into COMPREPLY. Stand-ins provide the
// bash-completion helper the script needs and quiet compopt, which only
// works while the shell itself is completing.
TEST(CompletionTest, BashScriptCompletesThroughTheProgram) {
  DemoTree tree;
  std::ostringstream script;
  ASSERT_FALSE(GenCompletionScript(*tree.root, "bash", false, script));
  std::string path = WriteTemp("demo_completion_run.bash", script.str());
  std::string bin = ::testing::TempDir() + "cli_fake_bin";
  std::filesystem::create_directories(bin);
  DemoTree answering;
  // The answer is captured in this process before bash starts, so the fake program only has to
  // print a file, whatever arguments the script passes it.
  RunResult answer = answering.Run({"__completeNoDesc", "g"});
  std::string answer_path = WriteTemp("demo_answer.txt", answer.out);
  {
    // The inner scope closes the file before bash runs it; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream fake(bin + "/demo");
    fake << "#!/bin/sh\ncat '" << answer_path << "'\n";
  }
  // A file created through ofstream has no execute permission, and without it bash could not run
  // the fake program.
  std::filesystem::permissions(bin + "/demo", std::filesystem::perms::owner_all);
  // The COMP_ variables describe a cursor at the end of "demo g": word 1 of the line, offset 6.
  // The "|| true" keeps "set -e" from ending the shell before COMPREPLY is printed if the
  // completion function returns nonzero.
  ProgramResult r =
      RunProgram({"bash", "-c",
                  "set -e; PATH=\"$2:$PATH\"; source \"$1\"; "
                  "_get_comp_words_by_ref() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; "
                  "words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; }; compopt() { :; }; COMP_WORDS=(demo g); "
                  "COMP_CWORD=1; COMP_LINE='demo g'; "
                  "COMP_POINT=6; __start_demo demo g demo || true; printf '%s\\n' \"${COMPREPLY[@]}\"",
                  "_", path, bin});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "get\n");
}

TEST(CompletionTest, DirectiveNames) {
  EXPECT_EQ(DirectiveText(ShellCompDirective::kDefault), "ShellCompDirectiveDefault");
  EXPECT_EQ(
      DirectiveText(ShellCompDirective::kNoSpace | ShellCompDirective::kNoFileComp | ShellCompDirective::kKeepOrder),
      "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp, ShellCompDirectiveKeepOrder");
  // No directive has the value 64, so the text reports the number itself.
  EXPECT_EQ(DirectiveText(static_cast<ShellCompDirective>(64)), "ERROR: unexpected ShellCompDirective value: 64");
}

TEST(CompletionTest, ArgumentFunctionAndUnknownShell) {
  Command root("tool");
  auto& sub = root.AddCommand(std::make_unique<Command>("pick"));
  sub.run = [](Command&, const std::vector<std::string>&) { return core::Status{}; };
  // Searching backwards from position 0 is a prefix test: with "t" typed it drops "one" and keeps
  // "two" and "three". The tab separates a candidate from its description.
  sub.valid_args_function = [](Command&, const std::vector<std::string>& args, std::string_view typed) {
    Completions c;
    for (std::string v : {"one", "two", "three"}) {
      if (v.rfind(typed, 0) == 0) c.values.push_back(v + "\tafter " + std::to_string(args.size()));
    }
    c.directive = ShellCompDirective::kNoFileComp | ShellCompDirective::kKeepOrder;
    return c;
  };
  std::ostringstream out, err;
  root.SetOut(&out);
  root.SetErr(&err);
  // The last word is the one being completed and "x" is an argument already given, so the function
  // sees one argument and writes "after 1". The final output line carries the combined directive
  // as a number, 36.
  root.SetArgs({"__complete", "pick", "x", "t"});
  ASSERT_FALSE(root.Execute());
  EXPECT_EQ(out.str(), "two\tafter 1\nthree\tafter 1\n:36\n");
  EXPECT_EQ(err.str(), "Completion ended with directive: ShellCompDirectiveNoFileComp, ShellCompDirectiveKeepOrder\n");
  // The completion command is gone again afterwards.
  EXPECT_EQ(root.Commands().size(), 3u);  // pick, help, completion

  std::ostringstream sink;
  EXPECT_EQ(GenCompletionScript(root, "tcsh", true, sink).Message(), "unsupported shell \"tcsh\"");
  // These names hold characters that the shell would interpret, or start with a dash like an
  // option, so none of them may end up in a script.
  for (const char* name : {"x;touch", "$(id)", "a\"b", "-rf", "q'uote", "a|b"}) {
    Command bad(name);
    EXPECT_EQ(GenCompletionScript(bad, "bash", true, sink).Message(),
              "program name " + core::Quote(Command(name).Name()) + " cannot be used in a completion script");
  }
  // The refused calls all share this stream, so an empty result proves that none of them wrote
  // part of a script before failing.
  EXPECT_EQ(sink.str(), "");
}

}  // namespace
}  // namespace platform::cli
