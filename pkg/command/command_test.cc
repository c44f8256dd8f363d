// The assembled tree: in process, with stand-ins mounted where product
// commands will go, and end to end through the built program.
#include "pkg/command/command.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "ambrell/pkg/command/runner.h"
#include "pkg/command/internal/shared/template_funcs.h"
#include "pkg/command/process.h"
#include "pkg/command/root.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"

namespace veltrane::command {
namespace {

using platform::cli::Command;
using platform::core::Status;

// Looks among the direct children by primary name; aliases don't match. A missing child is
// recorded as a non-fatal failure and the parent is returned, so the caller still gets a valid
// reference and the test runs on. Follow-up mismatches after a "no command" message are therefore
// usually its consequence.
Command& Child(Command& parent, std::string_view name) {
  for (const auto& c : parent.Commands())
    if (c->Name() == name) return *c;
  ADD_FAILURE() << "no command " << name << " under " << parent.CommandPath();
  return parent;
}

// Cuts one block out of a help text: from the heading line, included, up to the next blank line,
// without the final newline. A heading that is not there gives an empty string, so comparing
// against the full expected block also fails when the block is missing.
std::string Section(const std::string& help, std::string_view heading) {
  size_t start = help.find(std::string(heading) + "\n");
  if (start == std::string::npos) return "";
  size_t end = help.find("\n\n", start);
  // When no blank line follows, the block runs to the end of the text; otherwise the length is the
  // distance from the heading to the blank line.
  return help.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An error that names a template of its own.
class QuietError final : public platform::core::ErrorBase, public vlerrors::TemplatedError {
 public:
  // This text must not show up in the output: the template named below renders to nothing, and the
  // test expects that empty rendering rather than this message.
  std::string Message() const override { return "quiet"; }
  // Has to match the name that InProcess defines in the CLI's templates.
  std::string TemplateName() const override { return "QuietError"; }
};

// Owns a directory that exists as long as the object does and is deleted with its contents
// afterwards. Two objects must not share one path, so don't copy it.
class TempDir {
 public:
  TempDir() {
    static int n = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps
    // objects within one process apart: process 4242 gets names ending in -4242-0, then -4242-1.
    path_ = std::filesystem::temp_directory_path() /
            ("veltrane-tree-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The child of parent that use names, added with an alias of its singular
// form when the tree has none.
Command& Mounted(Command& parent, const std::string& use, std::string short_text) {
  // The name is the first word of the usage line, so "workloads KEY=VALUE..." gives "workloads".
  // Without a space, find returns npos and substr takes the whole string.
  std::string name = use.substr(0, use.find(' '));
  // A command already in the tree is returned as it is, with its own aliases and short text; the
  // caller then replaces just its run step.
  for (const auto& c : parent.Commands())
    if (c->Name() == name) return *c;
  auto cmd = std::make_unique<Command>(use);
  // Drops the last letter, so "workloads" also answers to "workload", which the suggestion test
  // relies on when it runs "get workload".
  if (name.ends_with('s')) cmd->aliases = {name.substr(0, name.size() - 1)};
  cmd->short_text = std::move(short_text);
  return parent.AddCommand(std::move(cmd));
}

// The program's tree with stand-ins mounted before processing, executed in
// this process with its output captured.
struct InProcess {
  // Declared first so that it is destroyed after the CLI and the tree, whose configuration path
  // lies inside it. The tree is in turn declared after the CLI it was built with, and so goes
  // before it. An InProcess must stay where it was constructed, because a run step captures this
  // and the root holds pointers to out and err.
  TempDir dir;
  std::unique_ptr<CLI> cli;
  std::unique_ptr<Command> root;
  std::ostringstream out, err;
  // Read when the listing runs, not when the tree is built, so a test can set it after
  // construction. While it is empty the listing succeeds.
  Status workloads_error;  // what the stand-in listing fails with

  explicit InProcess(RunMode mode) {
    cli = NewCLI({}, [] { return internal::shared::FuncMap(); }).first;
    // Points the configuration into the temporary directory, so that running commands here leaves
    // the configuration of whoever runs the tests alone.
    cli->config_file = (dir.path() / "config").string();
    // Defines QuietError's template with an empty body. A Status converts to true when it holds an
    // error, so EXPECT_FALSE means that parsing succeeded.
    EXPECT_FALSE(cli->templates.Parse(R"({{ define "QuietError" }}{{ end }})"));
    root = BuildTree(*cli, mode);

    // The product commands run stand-in steps; where one is not mounted
    // yet, a stand-in takes its place.
    Command& get = Child(*root, "get");
    Mounted(get, "workloads", "Display one or more workloads").run = [this](Command& c,
                                                                            const std::vector<std::string>&) -> Status {
      if (workloads_error) return workloads_error;
      c.Print("listed\n");
      return {};
    };
    Mounted(get, "clusters", "Display one or more clusters").run =
        [](Command&, const std::vector<std::string>&) -> Status { return {}; };
    Mounted(Child(*root, "label"), "workloads KEY=VALUE...", "Label one or more workloads").run =
        [](Command& c, const std::vector<std::string>& args) -> Status {
      c.Print("labelled " + args.at(0) + "\n");
      return {};
    };

    // Processing follows the mounting above and precedes ConfigureRoot, which brings the version
    // command. That is why version comes after completion in the list of root children.
    EXPECT_FALSE(ProcessSubcommands(*root, *cli, mode));
    ambrell::command::ConfigureRoot(*root, "5.1.13", "", "");
    root->SetOut(&out);
    root->SetErr(&err);
  }

  // Clears both buffers first, so that after several runs on one tree the assertions see the
  // output of the latest run alone. The arguments exclude the program name, and the result is the
  // exit status.
  int Run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    root->SetArgs(std::move(args));
    return ambrell::command::Execute(platform::core::Background(), *root);
  }
};

TEST(TreeTest, UnknownSubcommandOfAParentSuggestsItsChildren) {
  InProcess p(RunMode::kNormal);
  EXPECT_EQ(p.Run({"get", "wrkloads"}), 1);
  EXPECT_EQ(p.err.str(),
            "Error: unknown command \"wrkloads\" for \"veltrane get\"\n\nDid you mean this?\n\tworkloads\n\n");
  // The message goes to the error stream, leaving standard output empty for whoever pipes it.
  EXPECT_EQ(p.out.str(), "");
  // The alias reaches the listing itself.
  EXPECT_EQ(p.Run({"get", "workload"}), 0);
  EXPECT_EQ(p.out.str(), "listed\n");
}

TEST(TreeTest, ChildHelpComesFromTheParentsDefaultTemplate) {
  InProcess p(RunMode::kNormal);
  EXPECT_EQ(Child(Child(*p.root, "get"), "clusters").long_text, "Formats information for Veltrane clusters.");
  EXPECT_EQ(p.Run({"get", "workloads", "--help"}), 0);
  EXPECT_TRUE(p.out.str().starts_with("Formats information for Veltrane workloads.\n\nUsage:\n")) << p.out.str();
  // The help flag's description names a child by its path without the program name, "get
  // workloads", whereas the root's own help says "help for veltrane".
  EXPECT_NE(p.out.str().find(" help for get workloads\n"), std::string::npos) << p.out.str();
}

TEST(TreeTest, HiddenParentsAreListedOnlyAboveNormalMode) {
  InProcess normal(RunMode::kNormal);
  ASSERT_EQ(normal.Run({"--help"}), 0);
  // Comparing the whole section, rather than searching for single lines, proves that label and
  // annotate are absent as well as that the others are present and in order.
  EXPECT_EQ(Section(normal.out.str(), "Resource Commands"),
            "Resource Commands\n"
            "  create        Create a resource\n"
            "  edit          Edit a resource\n"
            "  get           Display one or more resources\n"
            "  delete        Delete one or more resources");
  // Not listed, yet usable.
  EXPECT_EQ(normal.Run({"label", "workloads", "tier=web"}), 0) << normal.err.str();
  EXPECT_EQ(normal.out.str(), "labelled tier=web\n");

  InProcess expert(RunMode::kExpert);
  ASSERT_EQ(expert.Run({"--help"}), 0);
  EXPECT_EQ(Section(expert.out.str(), "Resource Commands"),
            "Resource Commands\n"
            "  create        Create a resource\n"
            "  edit          Edit a resource\n"
            "  get           Display one or more resources\n"
            "  delete        Delete one or more resources\n"
            "  label         Label one or more resources\n"
            "  annotate      Annotate one or more resource");
}

TEST(TreeTest, RunStepErrorsAreRewordedByTheirTemplates) {
  struct Case {
    const char* label;
    Status error;
    std::string printed;
  };
  // The first two errors are replaced by their template's wording, so the text "token expired" is
  // not printed. An empty rendering still leaves the "Error: " prefix and the newline. In the
  // wrapping case the outer error has no template of its own, so its message is printed in full,
  // including the "listing workloads: " prefix.
  const Case cases[] = {
      {"missing token", platform::core::New("no Bearer token"),
       "Error: missing authorization, try running `veltrane login`\n"},
      {"service refusal", vlerrors::NewAuthorizationError(platform::core::New("token expired"), false),
       "Error: unauthorized\n"},
      {"template rendering nothing", Status(std::make_shared<QuietError>()), "Error: \n"},
      {"only wrapping a templated error",
       platform::core::Wrap(vlerrors::NewAuthorizationError({}, true), "listing workloads"),
       "Error: listing workloads: unauthorized\n"},
      {"plain", platform::core::New("connection refused"), "Error: connection refused\n"},
  };
  for (const Case& c : cases) {
    // A failed command leaves the configuration open, as the process ends.
    InProcess p(RunMode::kNormal);
    p.workloads_error = c.error;
    EXPECT_EQ(p.Run({"get", "workloads"}), 1) << c.label;
    EXPECT_EQ(p.err.str(), c.printed) << c.label;
  }
}

TEST(TreeTest, RootChildrenInHelpOrder) {
  InProcess p(RunMode::kNormal);
  std::vector<std::string> names;
  for (const auto& c : p.root->Commands()) names.push_back(c->Name());
  // The order is that of the top-level table, then completion, which BuildTree adds last, then
  // version, which joins after processing. Hidden commands are in this list too, since hiding
  // affects the help and not the tree.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "login",  "logout", "auth",          "check",    "ping",   "config",      "create", "edit", "get",
                "delete", "label",  "annotate",      "patch",    "apply",  "trial-patch", "fix",    "rbac", "report",
                "whoami", "debug",  "documentation", "bundling", "errors", "completion",  "version"}));
  std::vector<std::string> groups;
  for (const auto& g : p.root->Groups()) groups.push_back(g.id + "=" + g.title);
  EXPECT_EQ(groups, (std::vector<std::string>{"setup=Setup Commands", "resources=Resource Commands",
                                              "product=Product Specific Commands"}));
}

TEST(TreeTest, HelpTextsOnlyForRunsThatMayShowThem) {
  Program p = NewDeferringHelp({});
  // Needed before the checks below, because some of their command lines name the version command,
  // which New and its variants leave out.
  ambrell::command::ConfigureRoot(*p.root, "5.1.13", "", "");
  struct Case {
    std::vector<std::string> args;
    bool shows;
  };
  // The answer leans towards yes, since a needless yes merely renders texts while a wrong no would
  // leave help without them. The value of --vlconfig must not be taken for a command, and after
  // "--" a "-h" is a plain argument. "-oh" counts as help although -o takes a value elsewhere in
  // this table. Bare parents print their help, and unknown names need the hidden marks to choose
  // suggestions.
  const Case cases[] = {
      {{"version"}, false},
      {{"--vlconfig", "x", "version"}, false},
      {{"get", "workloads", "-o", "json"}, false},
      {{"get", "workloads", "--", "-h"}, false},
      {{}, true},
      {{"version", "--help"}, true},
      {{"get", "workloads", "-oh"}, true},
      {{"get", "workloads", "--help=true"}, true},
      {{"get"}, true},
      {{"get", "wrkloads"}, true},
      {{"nope"}, true},
      {{"help", "version"}, true},
      {{"__complete", "get", ""}, true},
      {{"completion", "bash"}, true},
      {{"documentation"}, true},
      {{"errors"}, true},
      {{"debug", "templates"}, true},
      {{"debug", "schedule"}, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(ShowsHelpTexts(*p.root, c.args), c.shows) << label;
  }

  // Rendered later, the texts and hidden marks are those rendered at once.
  EXPECT_FALSE(p.help_pending.empty());
  PrepareRun(p, {"version"});
  // Preparing a run that shows no help must leave the texts pending. The same program is then
  // prepared again with --help, which has to render them and empty the list.
  EXPECT_FALSE(p.help_pending.empty());
  PrepareRun(p, {"--help"});
  EXPECT_TRUE(p.help_pending.empty());
  Program eager = New({});
  // The eager tree lacks the version command, which joins after processing.
  size_t compared = 0;
  // Walks the eager tree and looks up each of its children by name in the deferred one. The extra
  // version command in the deferred tree is thus never visited, while a missing command is
  // reported by Child. A std::function is used because the lambda calls itself.
  std::function<void(Command&, Command&)> same = [&](Command& deferred, Command& at_once) {
    ++compared;
    EXPECT_EQ(deferred.long_text, at_once.long_text) << at_once.CommandPath();
    EXPECT_EQ(deferred.example, at_once.example) << at_once.CommandPath();
    EXPECT_EQ(deferred.hidden, at_once.hidden) << at_once.CommandPath();
    for (const auto& child : at_once.Commands()) same(Child(deferred, child->Name()), *child);
  };
  same(*p.root, *eager.root);
  // Keeps the comparison from passing on a nearly empty tree: the count includes the root, so at
  // least 50 commands below it must have been visited.
  EXPECT_GT(compared, 50u);
}

TEST(TreeTest, TopLevelTableNamesWhatItsConstructorsBuild) {
  auto cli = NewCLI({}, [] { return internal::shared::FuncMap(); }).first;
  std::unique_ptr<Command> root = BuildTree(*cli, RunMode::kNormal);
  std::span<const TopLevelCommand> table = TopLevelCommands();
  // Fatal on a mismatch, because the loop below pairs the table with the root's children by index.
  // It works since completion comes last, after the table's entries.
  ASSERT_EQ(root->Commands().size(), table.size() + 1);  // and the completion command
  for (size_t i = 0; i < table.size(); ++i) {
    // The table repeats what the constructors set so that a run can pick a command without
    // building it. If the two drifted apart, a name or alias on the command line could select the
    // wrong entry or none.
    const Command& built = *root->Commands()[i];
    EXPECT_EQ(built.Name(), table[i].name);
    EXPECT_EQ(built.aliases, std::vector<std::string>(table[i].aliases.begin(), table[i].aliases.end()))
        << table[i].name;
    EXPECT_EQ(built.group_id, table[i].group) << table[i].name;
  }
}

// Names of the direct children in tree order, without descending, so comparing two results checks
// order as well as membership.
std::vector<std::string> ChildNames(const Command& cmd) {
  std::vector<std::string> names;
  for (const auto& c : cmd.Commands()) names.push_back(c->Name());
  return names;
}

// What a run of the program makes of its tree before it executes.
Program ForRun(const platform::core::Environment& env, const std::vector<std::string>& args) {
  Program p = NewForRun(env);
  ambrell::command::ConfigureRoot(*p.root, "5.1.13", "", "");
  PrepareRun(p, args);
  return p;
}

// A run of a command that talks to the service starts loading the HTTP
// library while it gets ready; a run that does not, or that may show help,
// loads nothing. Checked in a fresh process, since other tests load it.
int LoadsTheHTTPLibraryOnlyForTheService() {
  // RTLD_NOLOAD makes dlopen return a handle just when the library is already in the process, so
  // asking does not itself load it.
  auto loaded = [] { return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
  const std::vector<std::vector<std::string>> local = {
      {"version"}, {"get", "workloads", "--help"}, {"nope"}, {}, {"config", "view"}};
  for (const std::vector<std::string>& args : local) {
    if (ForRun({}, args).http_loading.joinable()) return 1;
  }
  // Must come before the runs below, which load the library into this process; after them the
  // question would no longer say anything about the local commands.
  if (loaded()) return 2;
  // A load-testing upload starts it from the runner too, so that it loads
  // while the test case is bundled.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"create", "test-case", "t", "--from-file", "t.js"}, {"get", "test-runs"}}) {
    Program p = ForRun({}, args);
    if (!p.http_loading.joinable()) return 5;
    // Waits for the loading to end before the Program that owns it goes out of scope.
    p.http_loading.join();
  }
  Program p = ForRun({}, {"get", "workloads", "-o", "json"});
  if (!p.http_loading.joinable()) return 3;
  // Without this wait the check below could run while the library is still being loaded, and
  // return 4 at random.
  p.http_loading.join();
  return loaded() ? 0 : 4;
}

TEST(TreeTest, OnlyARunThatTalksToTheServiceLoadsTheHTTPLibraryEarly) {
  // This style starts the test binary afresh for the child instead of continuing from a fork, so
  // libraries that earlier tests loaded into this process are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit hands the function's number straight to the parent without running static destructors. A
  // failure therefore shows the failing step as the exit code; the empty pattern accepts any error
  // output.
  EXPECT_EXIT(std::_Exit(LoadsTheHTTPLibraryOnlyForTheService()), ::testing::ExitedWithCode(0), "");
}

TEST(TreeTest, RunBuildsOnlyTheCommandItNames) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> children;  // empty: the whole tree
  };
  // Aliases have to resolve to their table entry: "az" builds auth, and "docs" is recognised as
  // the documentation command. Version appears in every partial tree because ConfigureRoot adds it
  // regardless of the command line. Whatever may show help or suggestions, or names no known
  // command, gets the whole tree, including "--vlconfig" without its value.
  const Case cases[] = {
      {{"version"}, {"version"}},
      {{"--vlconfig", "x", "version", "-o", "json"}, {"version"}},
      {{"get", "workloads", "-o", "json"}, {"get", "version"}},
      {{"az", "ls"}, {"auth", "version"}},
      {{"docs", "-d", "x"}, {}},  // the documentation walks the whole tree
      {{"debug", "schedule"}, {"debug", "version"}},
      {{"get", "workloads", "--help"}, {}},
      {{"get"}, {}},
      {{"get", "wrkloads"}, {}},
      {{"nope"}, {}},
      {{}, {}},
      {{"--vlconfig"}, {}},
      {{"help", "get"}, {}},
      {{"__complete", "get", ""}, {}},
      {{"completion", "bash"}, {}},
  };
  const std::vector<std::string> whole = ChildNames(*ForRun({}, {"--help"}).root);
  // Pins the reference list to literal names, so that the cases below are not merely compared with
  // another result of the same code.
  EXPECT_EQ(whole,
            (std::vector<std::string>{
                "login",  "logout", "auth",          "check",    "ping",   "config",      "create", "edit", "get",
                "delete", "label",  "annotate",      "patch",    "apply",  "trial-patch", "fix",    "rbac", "report",
                "whoami", "debug",  "documentation", "bundling", "errors", "completion",  "version"}));
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    Program p = ForRun({}, c.args);
    EXPECT_EQ(ChildNames(*p.root), c.children.empty() ? whole : c.children) << label;
    // The flag must agree with what was built: true for the whole tree, false for a part of it.
    EXPECT_EQ(p.complete, c.children.empty()) << label;
  }
}

TEST(TreeTest, PartTreeRunAsksForTheWholeTreesScopes) {
  // Repeated with DEBUG set, and the eager tree is made from the same environment, so that both
  // sides see the same settings.
  for (const platform::core::Environment& env :
       {platform::core::Environment{}, platform::core::Environment{{"DEBUG", "1"}}}) {
    Program eager = New(env);
    // Two empty sets would compare equal and prove nothing.
    ASSERT_FALSE(eager.cli->scopes.empty());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"version"}, {"get", "workloads"}, {"login"}, {"auth", "new-token"}, {"--help"}, {"get"}}) {
      Program p = ForRun(env, args);
      // Compares the method's result on the run's CLI with the field of a CLI whose tree was built
      // in full. A run that built just "version" must still report the scopes of the commands it
      // left out, or the authorization it asks for would depend on the command line.
      EXPECT_EQ(p.cli->Scopes(), eager.cli->scopes) << args[0];
      EXPECT_EQ(p.cli->ClientScopes(), eager.cli->ClientScopes()) << args[0];
    }
  }
}

TEST(TreeTest, TreeCompletedForHelpIsTheTreeMadeAtOnce) {
  for (const platform::core::Environment& env :
       {platform::core::Environment{}, platform::core::Environment{{"DEBUG", "1"}}}) {
    Program eager = New(env);
    Program p = ForRun(env, {"get", "--help"});
    // Stops here if texts are still unrendered, since each comparison below would then fail for
    // that one reason.
    ASSERT_TRUE(p.help_pending.empty());
    size_t compared = 0;
    std::function<void(Command&, Command&)> same = [&](Command& run, Command& at_once) {
      ++compared;
      // Compares complete child lists, so unlike a lookup by name this also catches extra commands
      // and a changed order.
      EXPECT_EQ(ChildNames(run), ChildNames(at_once)) << at_once.CommandPath();
      EXPECT_EQ(run.long_text, at_once.long_text) << at_once.CommandPath();
      EXPECT_EQ(run.example, at_once.example) << at_once.CommandPath();
      EXPECT_EQ(run.hidden, at_once.hidden) << at_once.CommandPath();
      EXPECT_EQ(run.silence_errors, true) << at_once.CommandPath();
      EXPECT_EQ(run.Runnable(), at_once.Runnable()) << at_once.CommandPath();
      for (const auto& child : at_once.Commands()) same(Child(run, child->Name()), *child);
    };
    // The eager tree lacks the version command, which joins after processing.
    Command& version = Child(*p.root, "version");
    // Version has to leave the tree before the walk, or the root's child lists would differ.
    // RemoveCommand hands over ownership, and the variable keeps the command alive until the end
    // of the iteration.
    std::unique_ptr<Command> detached = p.root->RemoveCommand(version);
    same(*p.root, *eager.root);
    EXPECT_GT(compared, 50u);
    EXPECT_EQ(p.cli->Scopes(), eager.cli->scopes);
  }
}

// --- Through the built program ---------------------------------------------

struct Outcome {
  int status;
  std::string out, err;
};

class BuiltProgramTest : public ::testing::Test {
 protected:
  // Runs a program with an environment built from scratch, so that VELTRANE variables or a
  // configuration of the calling user cannot change the result. Extra variables are appended after
  // the three basic ones. A program that fails to start is recorded as a test failure.
  Outcome Exec(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {}) {
    platform::proc::Command cmd{.program = program, .args = std::move(args), .inherit_env = false};
    cmd.env = {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + ConfigDir().string(), "PATH=/usr/bin:/bin"};
    for (auto& e : env) cmd.env.push_back(std::move(e));
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }
  Outcome Veltrane(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return Exec(std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane", std::move(args), std::move(env));
  }
  // Only named here, never created by the fixture, so a test can prove that a command left the
  // configuration alone by checking that this directory does not exist.
  std::filesystem::path ConfigDir() const { return home_.path() / "cfg"; }

  TempDir home_;
};

TEST_F(BuiltProgramTest, RootHelpListsGroupsTopicsAndEnvironment) {
  Outcome o = Veltrane({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The whole text is compared, including column widths. The default of --vlconfig depends on the
  // temporary home, so it is spliced in between the literals. Bundling and errors appear as help
  // topics and not among the commands, and hidden commands such as label must not appear at all.
  EXPECT_EQ(o.out,
            "Command line interface for the Veltrane products.\n"
            "\n"
            "Usage:\n"
            "  veltrane [command]\n"
            "\n"
            "Setup Commands\n"
            "  login         Create an authorization\n"
            "  logout        Revoke an authorization\n"
            "  auth          Manage authorizations\n"
            "  check         Validate Veltrane components\n"
            "  ping          Connect to the Veltrane server (also see 'check connect')\n"
            "  config        Show the CLI configuration\n"
            "\n"
            "Resource Commands\n"
            "  create        Create a resource\n"
            "  edit          Edit a resource\n"
            "  get           Display one or more resources\n"
            "  delete        Delete one or more resources\n"
            "\n"
            "Product Specific Commands\n"
            "  patch         Deploy patches to a cluster or source\n"
            "  apply         Apply one or more recommendations\n"
            "\n"
            "Additional Commands:\n"
            "  completion    Generate the autocompletion script for the specified shell\n"
            "  version       Show the version information\n"
            "  help          Help about any command\n"
            "\n"
            "Flags:\n"
            "      --vlconfig file   configuration file to use (default \"" +
                (ConfigDir() / "veltrane" / "config").string() +
                "\")\n"
                "  -h, --help            help for veltrane\n"
                "  -v, --version         version for veltrane\n"
                "\n"
                "Environment Variables:\n"
                "  VELTRANE_CONFIG          The location of the Veltrane CLI configuration file (default "
                "\"config\")\n"
                "  VELTRANE_TOKEN           The bearer token used for authorization\n"
                "  VELTRANE_CLIENT_ID       The OAuth2 client identifier used to obtain an access token\n"
                "  VELTRANE_CLIENT_SECRET   The OAuth2 client secret used to obtain an access token\n"
                "  VELTRANE_ESBUILD         The esbuild program that bundles test cases, instead of esbuild "
                "on the PATH\n"
                "  PUSHGATEWAY_URL          Where watched test runs export their metrics when --metrics-output "
                "is empty\n"
                "\n"
                "Additional help topics:\n"
                "  veltrane bundling      Details on JavaScript bundling of load test cases\n"
                "  veltrane errors        Help about errors\n"
                "\n"
                "Use \"veltrane [command] --help\" for more information about a command.\n");

  Outcome expert = Veltrane({"--help"}, {"VELTRANE_EXPERT=true"});
  // Searches for the three lines as one string, so label must directly follow delete and annotate
  // must follow label.
  EXPECT_NE(expert.out.find("  delete        Delete one or more resources\n"
                            "  label         Label one or more resources\n"
                            "  annotate      Annotate one or more resource\n"),
            std::string::npos)
      << expert.out;
}

TEST_F(BuiltProgramTest, ParentsAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // An empty prefix matches any output, so for the failing cases the status and the error text
    // are what is checked.
    std::string out_prefix;
    std::string err;
  };
  // "list", "rm" and "add" are not close to the names offered for them, so they are matched
  // through suggestion words. "new" yields create in that way and get by similarity, as two of its
  // three letters differ. With no suggestion the message ends after one newline, without the blank
  // line and the heading.
  const Case cases[] = {
      {{"get"}, 0, "Formats information for Veltrane resources.\n\nUsage:\n  veltrane get\n", ""},
      {{"annotate"}, 0, "Annotate Veltrane resources.\n\nUsage:\n  veltrane annotate\n", ""},
      {{"get", "wrkloads"},
       1,
       "",
       "Error: unknown command \"wrkloads\" for \"veltrane get\"\n\nDid you mean this?\n\tworkloads\n\n"},
      {{"list"}, 1, "", "Error: unknown command \"list\" for \"veltrane\"\n\nDid you mean this?\n\tget\n\n"},
      {{"rm"}, 1, "", "Error: unknown command \"rm\" for \"veltrane\"\n\nDid you mean this?\n\tdelete\n\n"},
      {{"add"}, 1, "", "Error: unknown command \"add\" for \"veltrane\"\n\nDid you mean this?\n\tcreate\n\n"},
      // A suggestion word and a near name both count.
      {{"new"}, 1, "", "Error: unknown command \"new\" for \"veltrane\"\n\nDid you mean this?\n\tcreate\n\tget\n\n"},
      // A hidden parent is not offered in the normal run mode.
      {{"annotations"}, 1, "", "Error: unknown command \"annotations\" for \"veltrane\"\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0];
    EXPECT_TRUE(o.out.starts_with(c.out_prefix)) << o.out;
    EXPECT_EQ(o.err, c.err);
  }
  // Neither help nor an unknown subcommand reaches the configuration file.
  EXPECT_FALSE(std::filesystem::exists(ConfigDir())) << "a bare parent touched the configuration";
}

TEST_F(BuiltProgramTest, HelpTopics) {
  Outcome errors = Veltrane({"errors"});
  EXPECT_EQ(errors.status, 0);
  EXPECT_EQ(errors.out,
            "Troubleshooting Veltrane Errors\n"
            "===============================\n"
            "\n"
            "Authorization Errors\n"
            "--------------------\n"
            "\n"
            "Authorization errors typically occur when `veltrane` attempts to access\n"
            "the Veltrane API without being configured with the necessary credentials. It\n"
            "may be necessary to run `veltrane login` to authorize the CLI.\n"
            "Alternatively, the CLI can be authorized as non-user using client credentials.\n"
            "\n");

  Outcome bundling = Veltrane({"bundling"});
  EXPECT_EQ(bundling.status, 0);
  EXPECT_TRUE(bundling.out.starts_with("JavaScript Bundling of Test Cases\n")) << bundling.out;
  EXPECT_NE(bundling.out.find("  veltrane create test-case shop --from-file test.mjs\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(ConfigDir()));
}

// The completion script carries the name the program was called by, but
// only when that name cannot change the meaning of the shell code.
TEST_F(BuiltProgramTest, CompletionScriptNamesTheProgramSafely) {
  struct Case {
    std::string link;
    std::string name_in_script;
    // Turned off where the name is expected in the script, and for "-D", which is replaced by the
    // default name but is not searched for.
    bool absent = true;  // the link's name appears nowhere in the script
  };
  const Case cases[] = {
      {"vt", "vt", false},   {"velt_2.0-rc", "velt_2.0-rc", false},
      {"v t", "veltrane"},   {"vt;touch pwned", "veltrane"},
      {"$(id)", "veltrane"}, {"-D", "veltrane", false},
  };
  for (const Case& c : cases) {
    std::filesystem::path link = home_.path() / c.link;
    // Calling the program through a link changes the name it sees itself called by, without a
    // second copy of it. The links are removed with the temporary home, and their target stays.
    std::filesystem::create_symlink(std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane", link);
    Outcome o = Exec(link.string(), {"completion", "bash"});
    EXPECT_EQ(o.status, 0) << c.link << ": " << o.err;
    // The name occurs twice in this line, as part of a shell function's name and as the word being
    // completed. For "vt" it reads "complete -o default -F __start_vt vt", and a rejected name
    // gives veltrane in both places.
    EXPECT_NE(o.out.find("complete -o default -F __start_" + c.name_in_script + " " + c.name_in_script + "\n"),
              std::string::npos)
        << c.link;
    if (c.absent) {
      EXPECT_EQ(o.out.find(c.link), std::string::npos) << c.link;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "pwned"));
}

TEST(CompletionProgramNameTest, PlainWordsOnly) {
  // The last path component is used if it consists of ASCII letters, digits, dots, underscores and
  // dashes and does not begin with a dash. An empty component, as from "" or "/opt/", falls back
  // to veltrane, and so do a tab, a non-ASCII letter and backquotes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/usr/local/bin/veltrane", "veltrane"},
      {"./vt", "vt"},
      {"VT.2_x-y", "VT.2_x-y"},
      {"", "veltrane"},
      {"/opt/", "veltrane"},
      {"v\tt", "veltrane"},
      {"vé", "veltrane"},
      {"-bash", "veltrane"},
      {"a`b`", "veltrane"},
  };
  for (const auto& [invoked, want] : cases) EXPECT_EQ(CompletionProgramName(invoked), want) << invoked;
}

}  // namespace
}  // namespace veltrane::command
