// New: the invocation context and the processed command tree.
#include "pkg/command/command.h"

#include <string_view>
#include <utility>
#include <cstdio>
#include <cstdlib>

#include "benchvale-controller/pkg/command/fix.h"
#include "benchvale-controller/pkg/command/rbac.h"
#include "pkg/command/apply.h"
#include "pkg/command/auth.h"
#include "pkg/command/check.h"
#include "pkg/command/config.h"
#include "pkg/command/debug.h"
#include "pkg/command/documentation.h"
#include "pkg/command/help_topics.h"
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

void AddGroupsInUse(Command& root) {
  for (const auto& [id, title] : kGroups) {
    for (const auto& child : root.Commands()) {
      if (child->group_id == id) {
        root.AddGroup({std::string(id), std::string(title)});
        break;
      }
    }
  }
}

// The tree holds only the program's own texts: a failure to process it is
// a defect.
[[noreturn]] void Defect(const Status& err) {
  std::fprintf(stderr, "Error: %s\n", err.Message().c_str());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace

std::unique_ptr<Command> BuildTree(CLI& cli, RunMode mode) {
  std::unique_ptr<Command> root = NewRootCommand(cli, mode);
  root->Flags().sort_flags = false;
  root->PersistentFlags().sort_flags = false;

  // Setup: login, logout, auth, check, ping and config join here.
  root->AddCommand(NewLoginCommand(cli));
  root->AddCommand(NewLogoutCommand(cli));
  root->AddCommand(NewAuthCommand(cli));
  root->AddCommand(NewCheckCommand(cli));
  root->AddCommand(NewPingCommand(cli));
  root->AddCommand(NewConfigCommand(cli));
  // Resources.
  root->AddCommand(NewCreateCommand(cli));
  root->AddCommand(NewEditCommand(cli));
  root->AddCommand(NewGetCommand(cli));
  root->AddCommand(NewDeleteCommand(cli));
  root->AddCommand(NewLabelCommand(cli, resources::workloads::NewMetadataCommand));
  root->AddCommand(NewAnnotateCommand(cli, resources::workloads::NewMetadataCommand));
  // Product: patch, apply, trial-patch, fix, rbac and report join here.
  root->AddCommand(NewPatchCommand(cli));
  root->AddCommand(NewApplyCommand(cli));
  root->AddCommand(NewTrialPatchCommand(cli));
  root->AddCommand(benchvale_controller::command::NewFixCommand(cli.environment));
  {
    auto rbac = benchvale_controller::command::NewRBACCommand(cli.environment);
    rbac->short_text = "Generate Kubernetes RBAC manifests";
    rbac->group_id = "product";
    rbac->hidden = true;
    root->AddCommand(std::move(rbac));
  }
  root->AddCommand(reports::NewReportCommand(cli));
  // Ungrouped: whoami, debug and documentation join here, before the topics.
  root->AddCommand(NewWhoAmICommand(cli));
  root->AddCommand(NewDebugCommand(cli));
  root->AddCommand(NewDocumentationCommand());
  root->AddCommand(NewBundlingCommand());
  root->AddCommand(NewErrorsCommand());

  AddGroupsInUse(*root);
  root->InitDefaultCompletionCmd();
  return root;
}

namespace {

// Builds and processes the tree; with deferred, its help texts are left
// for later.
Program Assemble(platform::core::Environment env, bool defer_help) {
  Program p;
  auto [cli, mode] = NewCLI(std::move(env), internal::shared::FuncMap());
  p.cli = std::move(cli);
  p.mode = mode;
  p.root = BuildTree(*p.cli, p.mode);
  if (Status err = ProcessSubcommands(*p.root, *p.cli, p.mode, defer_help ? &p.help_pending : nullptr))
    Defect(err);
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

void PrepareRun(Program& program, const std::vector<std::string>& args) {
  if (program.help_pending.empty() || !ShowsHelpTexts(*program.root, args)) return;
  if (Status err = RenderHelpTexts(program.help_pending, *program.cli, program.mode)) Defect(err);
  program.help_pending.clear();
}

}  // namespace veltrane::command
