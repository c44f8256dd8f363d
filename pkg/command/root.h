// The root command "veltrane" with its configuration flag and the hooks
// that run around every command, and New, which builds the invocation
// context and the tree.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

// The tree and the context its commands were built with; the context must
// live as long as the tree.
struct Program {
  std::unique_ptr<CLI> cli;
  RunMode mode = RunMode::kNormal;
  std::unique_ptr<platform::cli::Command> root;
  // The commands whose help texts are not rendered yet (PrepareRun).
  std::vector<platform::cli::Command*> help_pending;
  // Whether the tree holds every command. A tree made for a run holds the
  // root alone until PrepareRun builds what the command line names (the
  // top-level commands built so far: mounted, in TopLevelCommands order).
  bool complete = true;
  std::vector<bool> mounted;
  // The HTTP library loading for a run that talks to the service
  // (PrepareRun), while the run reads its configuration; joined before the
  // process exits.
  std::jthread http_loading;
};

std::unique_ptr<platform::cli::Command> NewRootCommand(CLI& cli, RunMode mode);

// The pre-run step that opens the configuration file into cli and applies
// the environment over it, registering the context's variables now; for
// "help", "version" and "completion" a failure is printed and the command
// goes on.
platform::cli::RunFunc LoadConfiguration(CLI& cli);

// Builds the context over env and the processed tree, with its help texts.
Program New(platform::core::Environment env);
// The same with the help texts left for PrepareRun.
Program NewDeferringHelp(platform::core::Environment env);

// The context and the root alone, processed, its help texts left for
// PrepareRun, which builds the commands the run needs: the start-up step
// (startup.h) calls it.
Program NewForRun(platform::core::Environment env);

// Whether a run of root with args may show a help text, or a listing that
// a help template's hidden mark changes: a command's help (a help flag
// anywhere, the help command, a parent without a run step of its own, an
// unknown command), completion and the documentation. It guesses towards
// true: a word such as "-h" that is a flag's value only costs the texts.
bool ShowsHelpTexts(platform::cli::Command& root, const std::vector<std::string>& args);

// Builds what a run with args needs of a tree made by NewForRun: the one
// top-level command they name, or the whole tree when they name none, or
// the run may show help or list commands; a run with part of the tree
// gathers the scopes of the whole one when it first needs them
// (CLI::Scopes). A run of a command that asks for a scope of the service
// starts loading the HTTP library on a task of its own. Then renders the
// program's pending help texts when the run may show them; a failure is a
// defect of the program (status 2).
void PrepareRun(Program& program, const std::vector<std::string>& args);

// Where a configuration file name resolves to, as the configuration
// loader opens it: a name without a path separator lies in the "veltrane"
// folder of the user configuration directory that env names; empty when
// that directory is unknown or not absolute.
std::string ResolveConfigPath(const std::string& name, const platform::core::Environment& env);

}  // namespace veltrane::command
