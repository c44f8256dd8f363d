// New: the invocation context and the processed command tree.
#include "pkg/command/command.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "benchvale-controller/pkg/command/fix.h"
#include "benchvale-controller/pkg/command/rbac.h"
#include "pkg/command/apply.h"
#include "pkg/command/auth.h"
#include "pkg/command/check.h"
#include "pkg/command/config.h"
#include "pkg/command/debug.h"
#include "pkg/command/documentation.h"
#include "pkg/command/help_topics.h"
#include "pkg/command/internal/perftestcmd/wiring.h"
#include "pkg/command/internal/shared/template_funcs.h"
#include "pkg/command/login.h"
#include "pkg/command/parents.h"
#include "pkg/command/patch.h"
#include "pkg/command/ping.h"
#include "pkg/command/process.h"
#include "pkg/command/reports/report.h"
#include "pkg/command/resources/workloads/metadata.h"
#include "pkg/command/root.h"
#include "pkg/command/trial_patch.h"
#include "pkg/command/whoami.h"
#include "pkg/veltrane/printer.h"
#include "platform/core/defect.h"
#include "platform/http/curl_api.h"

namespace veltrane::command {
namespace {

using platform::cli::Command;
using platform::core::Status;

// The root's groups, in help order.
constexpr std::pair<std::string_view, std::string_view> kGroups[] = {
    {"setup", "Setup Commands"},
    {"resources", "Resource Commands"},
    {"product", "Product Specific Commands"},
};

// The tree holds only the program's own texts: a failure to process it is
// a defect.
[[noreturn]] void Defect(const Status& err) { platform::core::Defect(err.Message()); }

std::unique_ptr<Command> NewRBAC(CLI& cli) {
  auto rbac = benchvale_controller::command::NewRBACCommand(cli.environment);
  rbac->short_text = "Generate Kubernetes RBAC manifests";
  rbac->group_id = "product";
  rbac->hidden = true;
  return rbac;
}

// The root's children in help order, with the names and groups their
// constructors give them, so that a run builds only the one it names.
// Setup: login, logout, auth, check, ping and config; resources; product:
// patch, apply, trial-patch, fix, rbac and report; ungrouped: whoami,
// debug and documentation, then the help topics.
const TopLevelCommand kTopLevel[] = {
    {"login", {}, "setup", NewLoginCommand},
    {"logout", {}, "setup", NewLogoutCommand},
    {"auth", {"authorization", "az"}, "setup", NewAuthCommand},
    {"check", {}, "setup", NewCheckCommand},
    {"ping", {}, "setup", NewPingCommand},
    {"config", {}, "setup", NewConfigCommand},
    {"create", {}, kResourcesGroup, NewCreateCommand},
    {"edit", {}, kResourcesGroup, NewEditCommand},
    {"get", {}, kResourcesGroup, NewGetCommand},
    {"delete", {}, kResourcesGroup, NewDeleteCommand},
    {"label",
     {},
     kResourcesGroup,
     [](CLI& cli) { return NewLabelCommand(cli, resources::workloads::NewMetadataCommand); }},
    {"annotate",
     {},
     kResourcesGroup,
     [](CLI& cli) { return NewAnnotateCommand(cli, resources::workloads::NewMetadataCommand); }},
    {"patch", {}, "product", NewPatchCommand},
    {"apply", {}, "product", NewApplyCommand},
    {"trial-patch", {}, "product", NewTrialPatchCommand},
    {"fix", {}, "product", [](CLI& cli) { return benchvale_controller::command::NewFixCommand(cli.environment); }},
    {"rbac", {}, "product", NewRBAC},
    {"report", {}, "product", reports::NewReportCommand},
    {"whoami", {}, "", NewWhoAmICommand},
    {"debug", {}, "", NewDebugCommand},
    {"documentation", {"docs"}, "", [](CLI&) { return NewDocumentationCommand(); }},
    {"bundling", {}, "", [](CLI&) { return NewBundlingCommand(); }},
    {"errors", {}, "", [](CLI&) { return NewErrorsCommand(); }},
};

// The root with its flags and the groups of its children (in the order
// setup, resources, product; a group none of them uses is left out so
// that help shows no empty heading), before any child joins.
std::unique_ptr<Command> NewTreeRoot(CLI& cli, RunMode mode) {
  std::unique_ptr<Command> root = NewRootCommand(cli, mode);
  root->Flags().sort_flags = false;
  root->PersistentFlags().sort_flags = false;
  for (const auto& [id, title] : kGroups) {
    for (const TopLevelCommand& entry : kTopLevel) {
      if (entry.group == id) {
        root->AddGroup({std::string(id), std::string(title)});
        break;
      }
    }
  }
  return root;
}

const TopLevelCommand* TopLevelNamed(std::string_view word) {
  for (const TopLevelCommand& entry : kTopLevel) {
    if (entry.name == word) return &entry;
    for (std::string_view alias : entry.aliases)
      if (alias == word) return &entry;
  }
  return nullptr;
}

void AppendDepthFirst(Command& cmd, std::vector<Command*>& out) {
  out.push_back(&cmd);
  for (const auto& child : cmd.Commands()) AppendDepthFirst(*child, out);
}

// The commands that joined the root after the tree was made (the version
// command) keep what the runner's configuration gave the root: the others
// take it as they join.
void TakeRootSettings(const Command& root, Command& cmd) {
  cmd.silence_errors = root.silence_errors;
  cmd.silence_usage = root.silence_usage;
  for (const auto& child : cmd.Commands()) TakeRootSettings(root, *child);
}

// Adds the scope of cmd and its subtree, depth first, as processing does:
// a command hidden in this run mode asks for none.
void CollectScopes(Command& cmd, CLI& cli) {
  if (!cmd.hidden) {
    if (auto it = cmd.annotations.find("Scope"); it != cmd.annotations.end()) cli.AddScope(it->second);
  }
  for (const auto& child : cmd.Commands()) CollectScopes(*child, cli);
}

size_t IndexOf(const TopLevelCommand& entry) { return static_cast<size_t>(&entry - kTopLevel); }

// How many of the root's children belong to the tree: the top-level
// commands built so far and the completion command; those after them
// joined the root later (the version command).
size_t TreeChildren(const Program& p) {
  size_t n = 0;
  for (bool built : p.mounted) n += built ? 1 : 0;
  return n + (p.complete ? 1 : 0);
}

// Builds, processes and adds the top-level command of entry at its place
// among the tree's children.
void Mount(Program& p, const TopLevelCommand& entry) {
  size_t index = 0;
  for (size_t i = 0; i < IndexOf(entry); ++i) index += p.mounted[i] ? 1 : 0;
  Command& cmd = p.root->InsertCommand(index, entry.build(*p.cli));
  p.mounted[IndexOf(entry)] = true;
  std::vector<Command*> pending;
  if (Status err = ProcessSubcommands(cmd, *p.cli, p.mode, &pending)) Defect(err);
  TakeRootSettings(*p.root, cmd);
}

// Builds what the run left out: the other top-level commands and the
// completion command after them. The help texts of the whole tree are
// pending again, in the order processing the tree at once gives, and the
// scopes are gathered again in the same order.
void CompleteTree(Program& p) {
  for (const TopLevelCommand& entry : kTopLevel)
    if (!p.mounted[IndexOf(entry)]) Mount(p, entry);
  Command& root = *p.root;
  const size_t tree = TreeChildren(p);
  root.InitDefaultCompletionCmd();
  Command* completion = nullptr;
  for (const auto& child : root.Commands())
    if (child->Name() == "completion") completion = child.get();
  if (completion != nullptr) {
    Command& placed = root.InsertCommand(tree, root.RemoveCommand(*completion));
    std::vector<Command*> pending;
    if (Status err = ProcessSubcommands(placed, *p.cli, p.mode, &pending)) Defect(err);
    TakeRootSettings(root, placed);
  }
  p.complete = true;
  p.cli->scopes.clear();
  p.help_pending = {&root};
  const size_t children = TreeChildren(p);
  if (!root.hidden) {
    if (auto it = root.annotations.find("Scope"); it != root.annotations.end()) p.cli->AddScope(it->second);
  }
  for (size_t i = 0; i < children && i < root.Commands().size(); ++i) {
    CollectScopes(*root.Commands()[i], *p.cli);
    AppendDepthFirst(*root.Commands()[i], p.help_pending);
  }
}

// The scopes of the whole tree for a run that built part of it: the
// top-level commands are built again, apart, and only read.
void GatherScopes(CLI& cli, RunMode mode, const Command& root) {
  if (!root.hidden) {
    if (auto it = root.annotations.find("Scope"); it != root.annotations.end()) cli.AddScope(it->second);
  }
  std::function<void(Command&)> visit = [&](Command& cmd) {
    ShowHidden(mode, cmd);
    if (!cmd.hidden) {
      if (auto it = cmd.annotations.find("Scope"); it != cmd.annotations.end()) cli.AddScope(it->second);
    }
    for (const auto& child : cmd.Commands()) visit(*child);
  };
  for (const TopLevelCommand& entry : kTopLevel) {
    std::unique_ptr<Command> cmd = entry.build(cli);
    visit(*cmd);
  }
}

}  // namespace

std::span<const TopLevelCommand> TopLevelCommands() { return kTopLevel; }

std::unique_ptr<Command> BuildTree(CLI& cli, RunMode mode) {
  std::unique_ptr<Command> root = NewTreeRoot(cli, mode);
  for (const TopLevelCommand& entry : kTopLevel) root->AddCommand(entry.build(cli));
  root->InitDefaultCompletionCmd();
  return root;
}

namespace {

// Builds and processes the tree; with deferred, its help texts are left
// for later.
Program Assemble(platform::core::Environment env, bool defer_help) {
  Program p;
  auto [cli, mode] = NewCLI(std::move(env), [] { return internal::shared::FuncMap(); });
  p.cli = std::move(cli);
  p.mode = mode;
  p.root = BuildTree(*p.cli, p.mode);
  if (Status err = ProcessSubcommands(*p.root, *p.cli, p.mode, defer_help ? &p.help_pending : nullptr)) Defect(err);
  return p;
}

}  // namespace

Program New(platform::core::Environment env) { return Assemble(std::move(env), false); }

Program NewDeferringHelp(platform::core::Environment env) { return Assemble(std::move(env), true); }

bool ShowsHelpTexts(Command& root, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg.starts_with("--help=")) return true;
    // A cluster of shorthands may hold -h.
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find('h') != std::string::npos) return true;
  }
  auto found = root.Find(args);
  if (!found) return true;
  const Command* target = found->command;
  // The help and __complete commands join the tree only when it runs, so
  // arguments naming them find the root here.
  if (target == &root || !target->Runnable() || target->HasSubCommands() || IsMarkedParent(*target)) return true;
  for (const Command* c = target; c->HasParent(); c = c->Parent()) {
    if (c->Parent() == &root && (c->Name() == "completion" || c->Name() == "documentation")) return true;
  }
  // `debug templates` lists every template, those made from help texts too.
  if (target->Name() == "templates" && target->HasParent() && target->Parent()->Name() == "debug" &&
      target->Parent()->Parent() == &root) {
    return true;
  }
  return false;
}

namespace {

// Mounts the top-level command that args name, if they name one; true
// also when they name a command the root gained after the tree was made
// (the version command). False when the run needs more than one command,
// or none: the root's own run shows help.
bool MountNamed(Program& p, const std::vector<std::string>& args) {
  Command& root = *p.root;
  // Prefixes and parsing on the way down find commands by more than their
  // names; such a program takes the whole tree.
  if (platform::cli::GlobalSettings().enable_prefix_matching || root.traverse_children) return false;
  std::string word = root.FirstCommandWord(args);
  if (word.empty()) return false;
  if (const TopLevelCommand* entry = TopLevelNamed(word)) {
    Mount(p, *entry);
    return true;
  }
  for (const auto& child : root.Commands())
    if (child->Name() == word || child->HasAlias(word)) return true;
  return false;
}

}  // namespace

Program NewForRun(platform::core::Environment env) {
  Program p;
  auto [cli, mode] = NewCLI(std::move(env), [] { return internal::shared::FuncMap(); });
  p.cli = std::move(cli);
  p.mode = mode;
  p.root = NewTreeRoot(*p.cli, p.mode);
  p.complete = false;
  p.mounted.assign(std::size(kTopLevel), false);
  if (Status err = ProcessSubcommands(*p.root, *p.cli, p.mode, &p.help_pending)) Defect(err);
  return p;
}

// Whether cmd, or a command above it, asks for a scope of the service or
// is marked as talking to one: running it makes requests.
bool TalksToService(const Command& cmd) {
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->annotations.contains("Scope") ||
        c->annotations.contains(std::string(internal::perftestcmd::kTalksToService)))
      return true;
  }
  return false;
}

void PrepareRun(Program& program, const std::vector<std::string>& args) {
  if (!program.complete) {
    if (!MountNamed(program, args) || ShowsHelpTexts(*program.root, args)) {
      CompleteTree(program);
    } else {
      const RunMode mode = program.mode;
      const Command* root = program.root.get();
      program.cli->SetScopeGatherer([mode, root](CLI& cli) {
        cli.scopes.clear();
        GatherScopes(cli, mode, *root);
      });
    }
  }
  const bool shows_help = ShowsHelpTexts(*program.root, args);
  if (!shows_help && !program.http_loading.joinable()) {
    // Loading the library takes longer than reading the configuration and
    // flags (and bundling a test case) that come before the first request;
    // this is the one place a run starts it.
    if (auto found = program.root->Find(args); found && TalksToService(*found->command))
      program.http_loading = platform::http::LoadCurlInBackground();
  }
  if (program.help_pending.empty() || !shows_help) return;
  if (Status err = RenderHelpTexts(program.help_pending, *program.cli, program.mode)) Defect(err);
  program.help_pending.clear();
}

}  // namespace veltrane::command
