/*
 * Turns a finished command tree into one that can be run and documented, changing the commands in
 * place. ProcessSubcommands handles a command before its children: message templates go into the
 * shared set, help is rendered or queued, then the run steps are replaced or wrapped. Queued
 * commands are rendered later by RenderHelpTexts, through the same RenderHelp and UpdateHelp. When
 * a wrapped step fails, RunE maps its error, logs it and rewords it by template. The wrapped steps
 * keep a reference to the CLI, which must therefore outlive the commands.
 */
#include "pkg/command/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ambrell/pkg/command/environment.h"
#include "docs/templates.h"
#include "pkg/command/parents.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"
#include "platform/cli/args.h"
#include "platform/cli/flag_set.h"
#include "platform/cli/template_renderer.h"
#include "platform/core/defect.h"
#include "platform/core/strings.h"
#include "platform/log/logger.h"
#include "platform/value/record.h"

namespace veltrane::command {
namespace {

using platform::cli::Command;
using platform::core::Error;
using platform::core::Status;

constexpr std::string_view kTemplatePrefix = "template.";

platform::value::Value CommandData(Command& cmd) {
  return platform::value::Value::Record(
      platform::value::RecordRef{&cmd, &platform::value::Describe<Command>(), true, nullptr});
}

// The program's path as it was invoked (argv[0]).
std::string InvokedPath() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  // Arguments in /proc/self/cmdline are separated by NUL bytes, so reading up to the first one
  // gives argv[0] alone. If the file cannot be opened the result is empty, and
  // CompletionProgramName falls back to the fixed name.
  std::getline(in, first, '\0');
  return first;
}

}  // namespace

std::string CompletionProgramName(std::string_view invoked) {
  // "/opt/bin/vt" becomes "vt"; a path ending in a slash becomes empty and takes the fallback
  // below.
  if (size_t slash = invoked.rfind('/'); slash != std::string_view::npos) invoked.remove_prefix(slash + 1);
  // The name is written into shell code (function names, complete lines),
  // so only a plain word may get there, and not one that reads as an option.
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  if (invoked.empty() || invoked.front() == '-' || !std::all_of(invoked.begin(), invoked.end(), plain))
    return std::string(kProgramName);
  return std::string(invoked);
}

Status UpdateHelp(Command& cmd, std::string Command::*field, CLI& cli, std::string_view suffix) {
  std::string name = docs::TemplateName(cmd, suffix);
  if (!(cmd.*field).empty()) {
    if (Status err = cli.templates.New(name).Parse(cmd.*field))
      return platform::core::Wrap(err, "help template " + name);
  }
  std::optional<platform::tmpl::Template> t = cli.templates.Lookup(name);
  if ((!t || !t->tree()) && cmd.HasParent()) {
    // For "veltrane get clusters" and the suffix "_help" this gives
    // "veltrane_get_DEFAULT_help.tmpl", one text shared by the children of "get".
    std::string fallback = docs::TemplateName(*cmd.Parent(), "_DEFAULT" + std::string(suffix));
    t = cli.templates.Lookup(fallback);
    name = fallback;
  }
  // Having no template is not an error: the field keeps what it had.
  if (!t || !t->tree()) return {};
  std::string out;
  // Rendered into a separate string, so a failed template leaves the field as it was.
  if (Status err = t->Execute(out, CommandData(cmd)))
    return platform::core::WithCause("Help template failed: " + err.Message() + " (template " + name + ")", err);
  out.resize(platform::core::TrimRight(out, " \n\t\r").size());
  cmd.*field = std::move(out);
  return {};
}

Status ParentArgs(const Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return platform::cli::ErrHelp();
  return platform::cli::UnknownCommandError(cmd, args[0]);
}

platform::cli::RunFunc RunE(const platform::tmpl::Template& templates, platform::cli::RunFunc step,
                            std::function<bool()> credential_present) {
  // A wrapper around an absent step would itself count as a step, so absence is passed through.
  if (!step) return step;
  return [templates, step = std::move(step), credential_present = std::move(credential_present)](
             Command& cmd, const std::vector<std::string>& args) -> Status {
    Status err = step(cmd, args);
    if (!err) return err;
    auto [mapped, ok] = vlerrors::HandleError(err, credential_present && credential_present());
    if (ok) err = mapped;
    // Logged before Reword, while the error still has the text it was mapped to rather than the
    // template's.
    platform::log::Global().Debug().Err(err).Send();
    return vlerrors::Reword(templates, cmd, err);
  };
}

namespace {

std::function<bool()> CredentialPresent(CLI& cli) {
  return [&cli] {
    std::lock_guard lock(cli.credential_mu);
    return cli.credential.Available();
  };
}

Status RenderHelp(Command& cmd, CLI& cli) {
  if (Status err = UpdateHelp(cmd, &Command::long_text, cli, "_help")) return err;
  return UpdateHelp(cmd, &Command::example, cli, "_example");
}

Status DescribeEnvironment(CLI& cli, RunMode mode) {
  if (Status err = ambrell::command::DescribeEnvironmentVariables(cli.templates))
    return platform::core::Wrap(err, "Failed to load environment variable documentation");
  // Only expert mode lists every hidden variable; the others list those set.
  ambrell::command::UnhideEnvironmentVariables(mode != RunMode::kExpert);
  return {};
}

}  // namespace

Status RenderHelpTexts(const std::vector<Command*>& deferred, CLI& cli, RunMode mode) {
  for (Command* cmd : deferred)
    if (Status err = RenderHelp(*cmd, cli)) return err;
  return DescribeEnvironment(cli, mode);
}

// Meant for one pass over a tree: a second would wrap the wrapped steps again.
Status ProcessSubcommands(Command& cmd, CLI& cli, RunMode mode, std::vector<Command*>* deferred) {
  cmd.Flags().sort_flags = false;
  // This has to come before the test of hidden below, so that a command revealed by the run mode
  // also contributes its scopes.
  ShowHidden(mode, cmd);
  if (!cmd.hidden) {
    if (auto it = cmd.annotations.find("Scope"); it != cmd.annotations.end()) cli.AddScope(it->second);
  }
  for (auto it = cmd.annotations.begin(); it != cmd.annotations.end();) {
    if (!it->first.starts_with(kTemplatePrefix)) {
      ++it;
      continue;
    }
    // Parsed when the set is first used: most runs report no error.
    std::string name = it->first.substr(kTemplatePrefix.size());
    // The text is moved out of the annotation, which is erased right after. "template.Listed" is
    // registered as "Listed".
    cli.templates.New(name).ParseLater(std::move(it->second), [name](const Error& err) {
      // The program's own text: a failure is a defect.
      platform::core::Defect(platform::core::Wrap(err, "message template " + name).Message());
    });
    it = cmd.annotations.erase(it);
  }
  if (deferred) {
    deferred->push_back(&cmd);
  } else if (Status err = RenderHelp(cmd, cli)) {
    return err;
  }

  // A parent whose children have not been mounted yet is a parent still.
  if (cmd.HasParent() && !cmd.Runnable() && (cmd.HasSubCommands() || IsMarkedParent(cmd))) {
    // An empty run step makes the framework run the argument check instead
    // of refusing the command.
    cmd.run = [](Command&, const std::vector<std::string>&) -> Status { return {}; };
    cmd.disable_flags_in_use_line = true;
    cmd.args = ParentArgs;
    for (const auto& child : cmd.Commands()) {
      // The help flag is created now, ahead of the child's own processing, so that its usage can
      // name parent and child, as in "help for get workloads".
      child->InitDefaultHelpFlag();
      if (platform::cli::Flag* help = child->Flags().Lookup("help"))
        help->usage = "help for " + cmd.Name() + " " + child->Name();
    }
  } else {
    cmd.run = RunE(cli.templates, std::move(cmd.run), CredentialPresent(cli));
  }
  // Here pre_run is replaced, not wrapped: a step the command already had is dropped. The new one
  // changes the root command just before the script is written.
  if (cmd.HasParent() && cmd.Parent()->Name() == "completion") {
    // The completion script names the program as the user called it.
    cmd.pre_run = [](Command& c, const std::vector<std::string>&) -> Status {
      c.Root().use = CompletionProgramName(InvokedPath());
      return {};
    };
  } else {
    cmd.pre_run = RunE(cli.templates, std::move(cmd.pre_run), CredentialPresent(cli));
  }
  cmd.post_run = RunE(cli.templates, std::move(cmd.post_run), CredentialPresent(cli));

  for (const auto& child : cmd.Commands())
    if (Status err = ProcessSubcommands(*child, cli, mode, deferred)) return err;
  // Only the root gets here with work to do, once its whole subtree is done.
  if (!cmd.HasParent() && !deferred) return DescribeEnvironment(cli, mode);
  return {};
}

}  // namespace veltrane::command
