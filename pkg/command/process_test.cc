/*
 * Runs ProcessSubcommands over a small command tree and checks what it leaves behind: rendered
 * texts, scopes, moved templates, argument checks and wrapped steps. Each test builds its own
 * Tree, since processing changes the commands and the CLI. The steps are then called directly,
 * without parsing a command line.
 */
#include "pkg/command/process.h"

#include <gtest/gtest.h>

#include "docs/templates.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"
#include "platform/cli/flag_set.h"

namespace veltrane::command {
namespace {

using platform::cli::Command;
using platform::core::Status;

// The raw pointers are owned by root and valid only as long as it is. Members are destroyed in
// reverse order, so the commands go before the cli their wrapped steps refer to.
struct Tree {
  CLI cli;
  std::unique_ptr<Command> root = std::make_unique<Command>("veltrane");
  Command* get = nullptr;
  Command* workloads = nullptr;
  Command* clusters = nullptr;
  Tree() {
    EXPECT_FALSE(cli.templates.New("veltrane_get_help.tmpl").Parse("Formats information for Veltrane resources.\n"));
    // The fallback for children of "get" without a text of their own; in this tree that is
    // clusters.
    EXPECT_FALSE(
        cli.templates.New("veltrane_get_DEFAULT_help.tmpl").Parse("Formats information for Veltrane {{ .Name }}."));
    EXPECT_FALSE(cli.templates.Parse(
        R"({{define "AuthorizationError"}}missing authorization, try running `{{ .Root.Name }} login`{{end}})"));
    get = &root->AddCommand(std::make_unique<Command>("get"));
    workloads = &get->AddCommand(std::make_unique<Command>("workloads"));
    workloads->aliases = {"workload"};
    workloads->annotations = {{"Scope", "read:workloads openid"}, {"template.Listed", "listed {{ .count }}"}};
    workloads->long_text = "Lists workloads of {{ .Root.Name }}.  \n";
    workloads->run = [](Command&, const std::vector<std::string>&) -> Status {
      // A plain error, not a templated one: the mapping has to recognise it by itself.
      return platform::core::New("no Bearer token");
    };
    clusters = &get->AddCommand(std::make_unique<Command>("clusters"));
    clusters->run = [](Command&, const std::vector<std::string>&) -> Status {
      return platform::core::Wrap(vlerrors::NewAuthorizationError({}, true), "listing");
    };
  }
};

TEST(ProcessTest, HelpTextsScopesAndMessageTemplates) {
  Tree t;
  ASSERT_FALSE(ProcessSubcommands(*t.root, t.cli, RunMode::kNormal));
  EXPECT_EQ(docs::TemplateName(*t.workloads, "_help"), "veltrane_get_workloads_help.tmpl");
  // The template ends in a newline, which rendering trims.
  EXPECT_EQ(t.get->long_text, "Formats information for Veltrane resources.");
  EXPECT_EQ(t.clusters->long_text, "Formats information for Veltrane clusters.");
  EXPECT_EQ(t.workloads->long_text, "Lists workloads of veltrane.");
  // One annotation holds both scopes, split at the space and kept in order.
  EXPECT_EQ(t.cli.scopes, (std::vector<std::string>{"read:workloads", "openid"}));
  EXPECT_FALSE(t.workloads->annotations.contains("template.Listed"));
  EXPECT_TRUE(t.cli.templates.Lookup("Listed"));
  const platform::cli::Flag* help = t.workloads->Flags().Lookup("help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->usage, "help for get workloads");
}

TEST(ProcessTest, ParentsShowHelpOrReportUnknownSubcommands) {
  Tree t;
  ASSERT_FALSE(ProcessSubcommands(*t.root, t.cli, RunMode::kNormal));
  ASSERT_TRUE(t.get->args);
  EXPECT_EQ(t.get->args(*t.get, {}), platform::cli::ErrHelp());
  // "wrkloads" is close enough to a child's name to bring a suggestion; "zzzzzz" below is not, and
  // its message ends after the first line.
  EXPECT_EQ(t.get->args(*t.get, {"wrkloads"}).Message(),
            "unknown command \"wrkloads\" for \"veltrane get\"\n\nDid you mean this?\n\tworkloads\n");
  EXPECT_EQ(t.get->args(*t.get, {"zzzzzz"}).Message(), "unknown command \"zzzzzz\" for \"veltrane get\"");
  // The name is quoted as Go's %q quotes it, so control characters and
  // quotes cannot blur the message.
  EXPECT_EQ(t.get->args(*t.get, {"a\tb\"\x01"}).Message(), "unknown command \"a\\tb\\\"\\x01\" for \"veltrane get\"");
  EXPECT_TRUE(t.get->disable_flags_in_use_line);
}

TEST(ProcessTest, RunStepErrorsAreReworded) {
  Tree t;
  ASSERT_FALSE(ProcessSubcommands(*t.root, t.cli, RunMode::kNormal));
  // The step returned "no Bearer token"; the text seen here comes from the AuthorizationError
  // template defined in Tree.
  EXPECT_EQ(t.workloads->run(*t.workloads, {}).Message(), "missing authorization, try running `veltrane login`");
  // An error that only wraps a templated one keeps its text.
  EXPECT_EQ(t.clusters->run(*t.clusters, {}).Message(), "listing: unauthorized");
  // Absent steps stay absent.
  EXPECT_FALSE(t.workloads->pre_run);

  platform::tmpl::Template empty("root");
  // The template exists but renders to nothing. The failure must survive that: the status is still
  // an error, only its message is empty.
  ASSERT_FALSE(empty.Parse(R"({{define "AuthorizationError"}}{{end}}x)"));
  auto step = RunE(empty, [](Command&, const std::vector<std::string>&) -> Status {
    return vlerrors::NewAuthorizationError({}, true);
  });
  Status err = step(*t.workloads, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "");
}

TEST(ProcessTest, CompletionScriptsNameTheProgramAsInvoked) {
  Tree t;
  Command& completion = t.root->AddCommand(std::make_unique<Command>("completion"));
  Command& bash = completion.AddCommand(std::make_unique<Command>("bash"));
  // With a step of its own, bash is not taken for a parent, while completion, which has none, is.
  bash.run = [](Command&, const std::vector<std::string>&) -> Status { return {}; };
  ASSERT_FALSE(ProcessSubcommands(*t.root, t.cli, RunMode::kNormal));
  ASSERT_TRUE(bash.pre_run);
  ASSERT_FALSE(bash.pre_run(bash, {}));
  // The name comes from the argv[0] of the running test, so this holds only while the test binary
  // is called pkg_command_test.
  EXPECT_EQ(t.root->use, "pkg_command_test");
}

}  // namespace
}  // namespace veltrane::command
