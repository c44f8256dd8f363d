// The command tree: a program is a root command with subcommands, each with
// its use line, texts, flags, argument rules and run steps, executed with the
// conventions users of the Kubernetes tools know (persistent flags and hooks,
// help flag and command, suggestions for mistyped commands, shell completion).
//
//   Command root("demo");
//   auto& get = root.AddCommand(std::make_unique<Command>("get NAME"));
//   get.args = ExactArgs(1);
//   get.run = [](Command& c, const std::vector<std::string>& args) { ... };
//   root.SetArgs({"get", "x"});
//   Status err = root.Execute();
//
// Commands own their children; the tree must outlive an execution. Steps
// return errors as values and execution returns the first one.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag_set.h"
#include "platform/core/context.h"
#include "platform/core/result.h"

namespace platform::cli {

class Command;

// A step of a command: given the command that runs and its positional
// arguments.
using RunFunc = std::function<core::Status(Command&, const std::vector<std::string>&)>;
// An argument rule (see args.h).
using PositionalArgs = std::function<core::Status(const Command&, const std::vector<std::string>&)>;

// What a completion function tells the shell besides its candidates; the
// values are bits of the shell protocol.
enum class ShellCompDirective : int {
  kDefault = 0,
  kError = 1,
  kNoSpace = 2,
  kNoFileComp = 4,
  kFilterFileExt = 8,
  kFilterDirs = 16,
  kKeepOrder = 32,
};
constexpr ShellCompDirective operator|(ShellCompDirective a, ShellCompDirective b) {
  return static_cast<ShellCompDirective>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool HasDirective(ShellCompDirective set, ShellCompDirective bit) {
  return (static_cast<int>(set) & static_cast<int>(bit)) != 0;
}

// Candidates for completion: "value" or "value\tdescription".
struct Completions {
  std::vector<std::string> values;
  ShellCompDirective directive = ShellCompDirective::kDefault;
};
// Completes an argument or a flag value, given the command, the arguments
// so far and the text being typed.
using CompletionFunc =
    std::function<Completions(Command&, const std::vector<std::string>&, std::string_view to_complete)>;

struct Group {
  std::string id;
  std::string title;
};

// Switches for the completion command the framework adds.
struct CompletionOptions {
  bool disable_default_cmd = false;
  bool disable_no_desc_flag = false;
  bool disable_descriptions = false;
  bool hidden_default_cmd = false;
};

// Process-wide behaviour, set once before any tree is executed.
struct Settings {
  // Run every ancestor's persistent pre-run hook (root first) and every
  // persistent post-run hook (command first) instead of only the nearest.
  bool enable_traverse_run_hooks = false;
  // Accept an unambiguous prefix of a subcommand's name.
  bool enable_prefix_matching = false;
};
Settings& GlobalSettings();

// Functions run at the start of every execution, after the command line is
// parsed and before any hook, in the order registered.
void OnInitialize(std::function<void()> fn);
// Functions run at the end of every execution that ran its initialisers.
void OnFinalize(std::function<void()> fn);
// Forgets every initialiser and finaliser (for programs that build trees
// more than once, and for tests).
void ResetInitializers();

// Renders a help, usage or version template with a command as its data. The
// template engine plugs in here; see template_renderer.h.
class TemplateRenderer {
 public:
  virtual ~TemplateRenderer() = default;
  virtual core::Status Render(std::string_view text, Command& cmd, std::string& out) const = 0;
};
// The renderer used by every command: the template engine at first. With
// none (nullptr) the built-in templates are laid out directly and custom
// ones fail.
void SetTemplateRenderer(std::shared_ptr<const TemplateRenderer> renderer);
std::shared_ptr<const TemplateRenderer> GetTemplateRenderer();

// Annotation keys the framework reads on flags and commands.
inline constexpr std::string_view kBashCompFilenameExt = "cobra_annotation_bash_completion_filename_extensions";
inline constexpr std::string_view kBashCompSubdirsInDir = "cobra_annotation_bash_completion_subdirs_in_dir";
inline constexpr std::string_view kBashCompOneRequiredFlag = "cobra_annotation_bash_completion_one_required_flag";
inline constexpr std::string_view kFlagSetByFramework = "cobra_annotation_flag_set_by_cobra";
inline constexpr std::string_view kCommandDisplayNameAnnotation = "cobra_annotation_command_display_name";

class Command {
 public:
  Command() = default;
  explicit Command(std::string use_line) : use(std::move(use_line)) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  // --- What the command is -------------------------------------------------
  std::string use;  // "get [flags] NAME"; the first word is the name
  std::vector<std::string> aliases;
  std::vector<std::string> suggest_for;  // words for which this is suggested
  std::string short_text;
  std::string long_text;
  std::string example;
  std::string group_id;
  bool hidden = false;
  std::string deprecated;  // non-empty: printed when the command runs
  std::string version;     // non-empty: adds --version
  std::map<std::string, std::string> annotations;
  std::vector<std::string> valid_args;  // completion candidates for arguments
  PositionalArgs args;                  // argument rule; none accepts anything
  CompletionFunc valid_args_function;

  // --- Steps, in the order they run ---------------------------------------
  RunFunc persistent_pre_run;
  RunFunc pre_run;
  RunFunc run;
  RunFunc post_run;
  RunFunc persistent_post_run;

  // --- Behaviour -----------------------------------------------------------
  bool silence_errors = false;  // do not print "Error: ..."
  bool silence_usage = false;   // do not print the usage after an error
  bool disable_flag_parsing = false;
  bool disable_suggestions = false;
  int suggestions_minimum_distance = 0;  // 0 means 2
  bool disable_auto_gen_tag = false;     // no footer in generated documents
  bool disable_flags_in_use_line = false;
  bool traverse_children = false;  // parse parents' flags on the way down
  CompletionOptions completion_options;

  // --- The tree ------------------------------------------------------------
  // Adds a child and returns it; children keep the order added.
  Command& AddCommand(std::unique_ptr<Command> child);
  // Adds a child at position index of the children (at most their count).
  Command& InsertCommand(size_t index, std::unique_ptr<Command> child);
  // Detaches a child and hands it over; null when child is not one.
  std::unique_ptr<Command> RemoveCommand(Command& child);
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  Command* Parent() const { return parent_; }
  bool HasParent() const { return parent_ != nullptr; }
  Command& Root();
  const Command& Root() const;
  // Calls visit on each ancestor, nearest first.
  void VisitParents(const std::function<void(Command&)>& visit);

  // The first word of the use line.
  std::string Name() const;
  // The display name shown in paths (the root may carry one as annotation).
  std::string DisplayName() const;
  bool HasAlias(std::string_view name) const;
  // "name, alias1, alias2".
  std::string NameAndAliases() const;
  // The names from the root down, joined by blanks.
  std::string CommandPath() const;
  // The full use line with the parents' path: "root get [flags] NAME".
  std::string UseLine() const;
  // The name the command was called by (an alias, perhaps).
  std::string CalledAs() const;

  bool Runnable() const { return static_cast<bool>(run); }
  bool HasSubCommands() const { return !children_.empty(); }
  bool HasAvailableSubCommands() const;
  // Not hidden, not deprecated, and runnable or with an available child.
  bool IsAvailableCommand() const;
  // A command with only help text: not runnable, not deprecated, not hidden,
  // no available children, and not the help command.
  bool IsAdditionalHelpTopicCommand() const;
  bool HasHelpSubCommands() const;
  bool HasExample() const { return !example.empty(); }
  int NamePadding() const;
  int CommandPathPadding() const;
  int UsagePadding() const;

  void AddGroup(Group group);
  const std::vector<Group>& Groups() const { return groups_; }
  bool ContainsGroup(std::string_view id) const;
  bool AllChildCommandsHaveGroup() const;
  void SetHelpCommandGroupId(std::string id);
  void SetCompletionCommandGroupId(std::string id);

  // The subcommand that the arguments name and the arguments left for it.
  struct Found {
    Command* command = nullptr;
    std::vector<std::string> args;
  };
  core::Result<Found> Find(const std::vector<std::string>& args);
  // The word Find looks up among the children first: the first of args
  // left once this command's flags and their values are set aside, or
  // empty when none is.
  std::string FirstCommandWord(const std::vector<std::string>& args);
  // Like Find, parsing each parent's flags on the way (traverse_children).
  core::Result<Found> Traverse(const std::vector<std::string>& args);
  // Names of subcommands close to typed (edit distance, prefix, suggest_for).
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

  // --- Flags ----------------------------------------------------------------
  // Every flag that applies to this command: its own, its persistent ones
  // and those its ancestors make persistent.
  FlagSet& Flags();
  // The flags this command passes down to its descendants.
  FlagSet& PersistentFlags();
  // Flags defined on this command (local or persistent).
  FlagSet& LocalFlags();
  // Flags inherited from ancestors.
  FlagSet& InheritedFlags();
  // Local flags that are not persistent ones.
  std::unique_ptr<FlagSet> LocalNonPersistentFlags();
  bool HasAvailableFlags();
  bool HasAvailableLocalFlags();
  bool HasAvailableInheritedFlags();
  bool HasAvailablePersistentFlags();

  core::Status MarkFlagRequired(std::string_view name);
  core::Status MarkPersistentFlagRequired(std::string_view name);
  core::Status MarkFlagFilename(std::string_view name, std::vector<std::string> extensions = {});
  core::Status MarkFlagDirname(std::string_view name);
  core::Status MarkFlagsRequiredTogether(const std::vector<std::string>& names);
  core::Status MarkFlagsMutuallyExclusive(const std::vector<std::string>& names);
  core::Status MarkFlagsOneRequired(const std::vector<std::string>& names);
  core::Status RegisterFlagCompletionFunc(std::string_view name, CompletionFunc fn);
  // The completion function registered for a flag, searching the tree.
  const CompletionFunc* FlagCompletionFunc(const Flag& flag) const;

  core::Status ParseFlags(const std::vector<std::string>& args);
  core::Status ValidateArgs(const std::vector<std::string>& args) const;
  core::Status ValidateRequiredFlags();
  core::Status ValidateFlagGroups();

  // --- Output -----------------------------------------------------------------
  // Writers default to the parent's, and at the root to stdout/stderr.
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  std::ostream& OutOrStdout() const;
  std::ostream& OutOrStderr() const;
  std::ostream& ErrOrStderr() const;
  void Print(std::string_view text) const;
  void PrintErr(std::string_view text) const;

  // --- Help ---------------------------------------------------------------------
  void SetUsageTemplate(std::string text) { usage_template_ = std::move(text); }
  void SetHelpTemplate(std::string text) { help_template_ = std::move(text); }
  void SetVersionTemplate(std::string text) { version_template_ = std::move(text); }
  // The template in force: this command's, else the nearest ancestor's,
  // else the built-in one.
  std::string UsageTemplate() const;
  std::string HelpTemplate() const;
  std::string VersionTemplate() const;
  using UsageFunc = std::function<core::Status(Command&)>;
  using HelpFunc = std::function<void(Command&, const std::vector<std::string>&)>;
  void SetUsageFunc(UsageFunc fn) { usage_func_ = std::move(fn); }
  void SetHelpFunc(HelpFunc fn) { help_func_ = std::move(fn); }
  // Replaces the help command the framework would add.
  void SetHelpCommand(std::unique_ptr<Command> cmd) { help_command_override_ = std::move(cmd); }
  using FlagErrorFunc = std::function<core::Status(Command&, core::Status)>;
  void SetFlagErrorFunc(FlagErrorFunc fn) { flag_error_func_ = std::move(fn); }

  // Prints the usage to OutOrStderr.
  core::Status Usage();
  // Prints the help to OutOrStdout.
  core::Status Help();
  core::Result<std::string> UsageString();
  core::Result<std::string> HelpString();

  void InitDefaultHelpFlag();
  void InitDefaultVersionFlag();
  void InitDefaultHelpCmd();
  void InitDefaultCompletionCmd();

  // --- Running --------------------------------------------------------------
  // The arguments to execute with (otherwise none).
  void SetArgs(std::vector<std::string> args) { args_ = std::move(args); }
  void SetContext(core::Context ctx) { ctx_ = std::move(ctx); }
  const core::Context& Context() const { return ctx_; }
  // Executes the tree from the root and returns the error of the run, after
  // printing it unless silenced.
  core::Status Execute();
  core::Status ExecuteContext(core::Context ctx);
  // Like Execute, and also gives the command that ran (or failed).
  std::pair<Command*, core::Status> ExecuteC();

 private:
  struct CompletionResult {
    Command* command = nullptr;
    std::vector<std::string> values;
    ShellCompDirective directive = ShellCompDirective::kDefault;
    core::Status err;
  };
  // The completion protocol (completion.cc).
  void InitCompleteCmd(const std::vector<std::string>& args);
  void RemoveCompleteCmd();
  CompletionResult GetCompletions(const std::vector<std::string>& args);
  void EnforceFlagGroupsForCompletion();

  core::Status RunCommand(const std::vector<std::string>& args);
  void MergePersistentFlags();
  void UpdateParentsPflags();
  Command* FindNext(std::string_view next);
  std::vector<std::string> ArgsMinusFirst(const std::vector<std::string>& args, std::string_view x);
  const Command* HelpCommandOrNull() const;
  void RunHelp(const std::vector<std::string>& args);
  core::Status FlagError(core::Status err);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Group> groups_;
  std::unique_ptr<FlagSet> flags_;
  std::unique_ptr<FlagSet> pflags_;
  std::unique_ptr<FlagSet> lflags_;
  std::unique_ptr<FlagSet> iflags_;
  std::unique_ptr<FlagSet> parents_pflags_;
  std::map<std::string, CompletionFunc> flag_completions_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::string usage_template_;
  std::string help_template_;
  std::string version_template_;
  UsageFunc usage_func_;
  HelpFunc help_func_;
  FlagErrorFunc flag_error_func_;
  std::unique_ptr<Command> help_command_override_;
  Command* help_command_ = nullptr;
  Command* complete_command_ = nullptr;
  // The completion command while it is detached from the root, so that a
  // root with no other child still takes arguments during completion.
  std::unique_ptr<Command> parked_;
  std::string help_command_group_id_;
  std::string completion_command_group_id_;
  std::optional<std::vector<std::string>> args_;
  core::Context ctx_;
  std::string called_as_;
  bool called_ = false;
};

}  // namespace platform::cli
