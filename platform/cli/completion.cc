/*
 * Fills shell completion script templates and answers the completion requests a shell makes while
 * the user types. InitDefaultCompletionCmd adds the command whose children print the scripts
 * through GenCompletionScript. InitCompleteCmd adds the hidden request command, which hands its
 * words to GetCompletions and prints the result in the line protocol. GetCompletions finds the
 * target command, parses the words before the last one on it, and then picks flag names,
 * subcommands, fixed arguments or a completion function. That parse has to come first, since later
 * steps read each flag's changed mark and the remaining positional arguments.
 */
#include "platform/cli/completion.h"

#include <algorithm>
#include <cctype>

#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"
#include "platform/core/strings.h"

namespace platform::cli {
namespace internal {
// A const at namespace scope has internal linkage by default, so extern is needed for these to
// name objects shared between translation units. ScriptFor fills in their "@@...@@" placeholders.
extern const std::string_view kBashScript;
extern const std::string_view kZshScript;
extern const std::string_view kFishScript;
extern const std::string_view kPowershellScript;
}  // namespace internal

namespace {

using core::Status;

// substr clips to the length of s, so an s shorter than prefix compares unequal instead of
// throwing. An empty prefix matches everything, which is why an empty word lists all candidates.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A bare "-" or "--" does not count as a flag, since neither has a name after its dashes.
bool IsFlagArg(std::string_view arg) {
  return (arg.size() >= 3 && arg[1] == '-') || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// Requires a non-empty from: an empty one matches at every position and the loop would not end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Skips the inserted text, so a replacement that itself contains from is not expanded again.
    pos += to.size();
  }
  return s;
}

bool NonCompletable(const Flag& f) { return f.hidden || !f.deprecated.empty(); }

// Each candidate is "name\tusage". The word "-" matches both "--verbose" and "-v", while "--"
// matches just the long form.
void AppendFlagNameCompletions(const Flag& flag, std::string_view to_complete, std::vector<std::string>& out) {
  if (NonCompletable(flag)) return;
  std::string long_name = "--" + flag.name;
  if (StartsWith(long_name, to_complete)) out.push_back(long_name + "\t" + flag.usage);
  std::string short_name = "-" + flag.shorthand;
  if (!flag.shorthand.empty() && StartsWith(short_name, to_complete)) {
    out.push_back(short_name + "\t" + flag.usage);
  }
}

// Only the presence of the annotation key counts; its value is not looked at.
bool IsRequired(const Flag& f) { return f.annotations.contains(std::string(kBashCompOneRequiredFlag)); }

// Offers required flags that are still unset. It depends on the changed marks, so it gives a
// useful answer only after ParseFlags has run on cmd.
std::vector<std::string> CompleteRequiredFlags(Command& cmd, std::string_view to_complete) {
  std::vector<std::string> out;
  auto visit = [&](Flag& f) {
    if (IsRequired(f) && !f.changed) AppendFlagNameCompletions(f, to_complete, out);
  };
  cmd.InheritedFlags().VisitAll(visit);
  cmd.LocalFlags().VisitAll(visit);
  return out;
}

// The length of the name alone chooses the table: one character is looked up as a shorthand,
// anything longer as a long name. The command's own set is tried before the inherited one; null
// means neither has it.
Flag* FindFlag(Command& cmd, std::string_view name) {
  if (name.size() == 1) {
    Flag* f = cmd.Flags().ShorthandLookup(name);
    if (f == nullptr) f = cmd.InheritedFlags().ShorthandLookup(name);
    return f;
  }
  Flag* f = cmd.Flags().Lookup(name);
  if (f == nullptr) f = cmd.InheritedFlags().Lookup(name);
  return f;
}

// Result of CheckIfFlagCompletion. A null flag with no err means the word is not a flag's value;
// args and to_complete then hold the input as it was given.
struct FlagCheck {
  Flag* flag = nullptr;
  std::vector<std::string> args;
  std::string to_complete;
  Status err;
  bool unknown_flag = false;
};

// Whether the word being completed is the value of a flag, and which one.
FlagCheck CheckIfFlagCompletion(Command& cmd, const std::vector<std::string>& args, std::string last) {
  FlagCheck out{nullptr, args, last, {}, false};
  if (cmd.disable_flag_parsing) return out;
  std::string name;
  bool with_equal = false;
  if (!last.empty() && last[0] == '-') {
    size_t eq = last.find('=');
    if (eq == std::string::npos) return out;  // completing a flag name
    // For "--out=js", eq is 5, so the name is "out" and the word to complete is "js". For
    // "-abc=x", eq is 4 and the one character before it, "c", is the shorthand that takes the
    // value.
    name = StartsWith(last.substr(0, eq), "--") ? last.substr(2, eq - 2) : last.substr(eq - 1, 1);
    out.to_complete = last.substr(eq + 1);
    with_equal = true;
  }
  // With no name in the word itself, the word before it may be a flag waiting for its value:
  // "--out" gives "out", and "-abc" gives "c". One that contains '=' already has its value.
  if (name.empty() && !args.empty()) {
    const std::string& prev = args.back();
    if (IsFlagArg(prev) && prev.find('=') == std::string::npos) {
      name = StartsWith(prev, "--") ? prev.substr(2) : prev.substr(prev.size() - 1);
      // The flag has no value yet, so leaving it in the list would make the later ParseFlags fail
      // on a missing value.
      out.args.pop_back();
    }
  }
  if (name.empty()) return out;
  Flag* flag = FindFlag(cmd, name);
  if (flag == nullptr) {
    // Undo the split, so that the caller can still treat the words as plain arguments. That
    // happens when unknown_flag is set and the word turns out to follow a "--".
    out.args = args;
    out.to_complete = last;
    out.err = core::New("Subcommand '" + cmd.Name() + "' does not support flag '" + name + "'");
    out.unknown_flag = true;
    return out;
  }
  if (!with_equal && !flag->no_opt_def_val.empty()) {
    // A switch takes no value: the word is an argument after all.
    out.args = args;
    return out;
  }
  out.flag = flag;
  return out;
}

// Counts just the flags that carry the framework's annotation; a program's own "help" or "version"
// flag does not stop completion. Needs ParseFlags to have run, because it reads changed.
bool HelpOrVersionFlagPresent(Command& cmd) {
  for (const char* name : {"version", "help"}) {
    Flag* f = cmd.Flags().Lookup(name);
    if (f != nullptr && f->annotations.contains(std::string(kFlagSetByFramework)) && f->changed) return true;
  }
  return false;
}

// Callers must check shell first, because any name other than the first three selects the
// PowerShell template.
std::string ScriptFor(std::string_view shell, const std::string& name, bool descriptions) {
  std::string_view tmpl;
  if (shell == "bash")
    tmpl = internal::kBashScript;
  else if (shell == "zsh")
    tmpl = internal::kZshScript;
  else if (shell == "fish")
    tmpl = internal::kFishScript;
  else
    tmpl = internal::kPowershellScript;
  // Shell identifiers cannot hold '-' or ':', so "my-tool" becomes "my_tool" here and "MY_TOOL" in
  // upper.
  std::string var = ReplaceAll(ReplaceAll(name, "-", "_"), ":", "_");
  std::string upper;
  for (char c : name) upper.push_back(c == '-' ? '_' : core::ToUpperAscii(c));
  std::string name36 = name;
  // Pads short names with blanks to 36 characters; a longer name is kept whole rather than cut.
  if (name36.size() < 36) name36.append(36 - name36.size(), ' ');
  std::string s(tmpl);
  s = ReplaceAll(std::move(s), "@@NAME36@@", name36);
  s = ReplaceAll(std::move(s), "@@COMP@@", descriptions ? kShellCompRequestCmd : kShellCompNoDescRequestCmd);
  s = ReplaceAll(std::move(s), "@@UPPER@@", upper);
  s = ReplaceAll(std::move(s), "@@VAR@@", var);
  s = ReplaceAll(std::move(s), "@@NAME@@", name);
  return s;
}

struct ShellInfo {
  const char* name;
  const char* long_text;  // %s stands for the program's name
};

// The texts are filled by ReplaceAll, not by a printf call, so the number of %s may differ from
// entry to entry and each gets the same name. The shell names must be ones that
// GenCompletionScript accepts, as they are passed on to it.
constexpr ShellInfo kShells[] = {
    {"bash",
     "Generate the autocompletion script for the bash shell.\n\n"
     "This script depends on the 'bash-completion' package.\n"
     "If it is not installed already, you can install it via your OS's package manager.\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(%s completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t%s completion bash > /etc/bash_completion.d/%s\n\n"
     "#### macOS:\n\n"
     "\t%s completion bash > $(brew --prefix)/etc/bash_completion.d/%s\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"zsh",
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment you will need\n"
     "to enable it.  You can execute the following once:\n\n"
     "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(%s completion zsh); compdef _%s %s\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t%s completion zsh > \"${fpath[1]}/_%s\"\n\n"
     "#### macOS:\n\n"
     "\t%s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%s\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"fish",
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t%s completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t%s completion fish > ~/.config/fish/completions/%s.fish\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"powershell",
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t%s completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n"},
};

}  // namespace

std::string DirectiveText(ShellCompDirective directive) {
  int d = static_cast<int>(directive);
  // The highest known bit is 32, so valid combinations run from 0 to 63. The range check comes
  // before the bit tests, so an unknown bit yields an error text instead of being dropped
  // silently.
  if (d >= 64 || d < 0) return "ERROR: unexpected ShellCompDirective value: " + std::to_string(d);
  static constexpr std::pair<int, const char*> kNames[] = {
      {1, "ShellCompDirectiveError"},         {2, "ShellCompDirectiveNoSpace"},     {4, "ShellCompDirectiveNoFileComp"},
      {8, "ShellCompDirectiveFilterFileExt"}, {16, "ShellCompDirectiveFilterDirs"}, {32, "ShellCompDirectiveKeepOrder"},
  };
  std::string out;
  // Names come out in ascending bit order: 6 is 2 + 4 and gives "ShellCompDirectiveNoSpace,
  // ShellCompDirectiveNoFileComp". With no bit set, the result is the default name.
  for (const auto& [bit, name] : kNames) {
    if ((d & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "ShellCompDirectiveDefault" : out;
}

Completions NoFileCompletions(Command&, const std::vector<std::string>&, std::string_view) {
  return {{}, ShellCompDirective::kNoFileComp};
}

Status GenCompletionScript(const Command& root, std::string_view shell, bool descriptions, std::ostream& out) {
  if (shell != "bash" && shell != "zsh" && shell != "fish" && shell != "powershell") {
    return core::New("unsupported shell " + core::Quote(shell));
  }
  // The name is pasted into shell code (function names, complete
  // commands); it may come from how the program was invoked, so anything
  // a shell would read as syntax is refused rather than run.
  const std::string name = root.Name();
  bool safe = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '+' || c == ':' ||
           c == '@' || c == ',';
  });
  // A leading '-' passes the character test, but a shell command would take such a name for an
  // option. An empty name has already made safe false, so name[0] is read only when there is a
  // character.
  if (!safe || name[0] == '-') {
    return core::New("program name " + core::Quote(name) + " cannot be used in a completion script");
  }
  out << ScriptFor(shell, name, descriptions);
  return {};
}

// The returned set belongs to the caller but shares its Flag objects with this command, so a
// changed mark is visible through both.
std::unique_ptr<FlagSet> Command::LocalNonPersistentFlags() {
  auto out = std::make_unique<FlagSet>(Name());
  FlagSet& persistent = PersistentFlags();
  FlagSet& local = LocalFlags();
  local.VisitAll([&](Flag& f) {
    if (persistent.Lookup(f.name) == nullptr) out->AddFlag(f.shared_from_this());
  });
  return out;
}

void Command::InitDefaultCompletionCmd() {
  if (completion_options.disable_default_cmd || !HasSubCommands()) return;
  // A command the program defined itself wins, whether "completion" is its name or an alias. This
  // also makes a second call harmless, as it finds the command added by the first.
  for (const auto& c : children_) {
    if (c->Name() == "completion" || c->HasAlias("completion")) return;
  }
  // The switch is left out when descriptions are off altogether, since it would have nothing to
  // turn off.
  const bool no_desc_flag = !completion_options.disable_no_desc_flag && !completion_options.disable_descriptions;
  auto completion = std::make_unique<Command>("completion");
  completion->short_text = "Generate the autocompletion script for the specified shell";
  completion->long_text = "Generate the autocompletion script for " + Root().Name() +
                          " for the specified shell.\n"
                          "See each sub-command's help for details on how to use the generated script.\n";
  completion->args = NoArgs();
  completion->valid_args_function = NoFileCompletions;
  completion->hidden = completion_options.hidden_default_cmd;
  completion->group_id = completion_command_group_id_;
  const std::string name = Root().Name();
  for (const ShellInfo& shell : kShells) {
    auto sub = std::make_unique<Command>(shell.name);
    sub->short_text = std::string("Generate the autocompletion script for ") + shell.name;
    std::string long_text = shell.long_text;
    sub->long_text = ReplaceAll(long_text, "%s", name);
    sub->args = NoArgs();
    sub->disable_flags_in_use_line = std::string_view(shell.name) == "bash";
    sub->valid_args_function = NoFileCompletions;
    bool* no_desc = nullptr;
    if (no_desc_flag) no_desc = sub->Flags().Bool("no-descriptions", "", false, "disable completion descriptions");
    const bool descriptions_off = completion_options.disable_descriptions;
    std::string shell_name = shell.name;
    // The lambda outlives this loop, so it captures by value. no_desc is a pointer because the
    // flag's value is known only after parsing, when run is called; it stays null if the switch
    // was not registered.
    sub->run = [no_desc, descriptions_off, shell_name](Command& c, const std::vector<std::string>&) -> Status {
      bool descriptions = !descriptions_off && !(no_desc != nullptr && *no_desc);
      return GenCompletionScript(c.Root(), shell_name, descriptions, c.OutOrStdout());
    };
    completion->AddCommand(std::move(sub));
  }
  AddCommand(std::move(completion));
}

// Adds the request command, then keeps it only if args really resolve to it, so an ordinary run
// does not see an extra child.
void Command::InitCompleteCmd(const std::vector<std::string>& args) {
  auto complete = std::make_unique<Command>(std::string(kShellCompRequestCmd) + " [command-line]");
  complete->aliases = {std::string(kShellCompNoDescRequestCmd)};
  complete->disable_flags_in_use_line = true;
  complete->hidden = true;
  // The words belong to another command line, so their flags must reach GetCompletions untouched.
  complete->disable_flag_parsing = true;
  // The last argument is the word being completed. It may be an empty string, but it has to be
  // there.
  complete->args = MinimumNArgs(1);
  complete->short_text = "Request shell completion choices for the specified command-line";
  complete->long_text = std::string(kShellCompRequestCmd) +
                        " is a special command that is used by the shell completion logic\n"
                        "to request completion choices for the specified command-line.";
  complete->run = [](Command& cmd, const std::vector<std::string>& a) -> Status {
    CompletionResult result = cmd.GetCompletions(a);
    Command& final_cmd = result.command != nullptr ? *result.command : cmd;
    // An error does not end the reply: the directive line still follows, so the script gets an
    // answer it can parse.
    if (result.err) cmd.PrintErr("[Debug] [Error] " + result.err.Message() + "\n");
    // Both request names run this same lambda; the alias used for the call is what switches
    // descriptions off.
    const bool no_desc = cmd.CalledAs() == kShellCompNoDescRequestCmd;
    std::ostream& out = final_cmd.OutOrStdout();
    for (const std::string& value : result.values) {
      std::string_view comp = value;
      // Cuts at the first tab. Without one, find returns npos and substr keeps the whole
      // candidate.
      if (no_desc) comp = comp.substr(0, comp.find('\t'));
      // Only the first line: the scripts read one candidate per line.
      comp = comp.substr(0, comp.find('\n'));
      out << core::TrimSpace(comp) << "\n";
    }
    out << ":" << static_cast<int>(result.directive) << "\n";
    final_cmd.ErrOrStderr() << "Completion ended with directive: " << DirectiveText(result.directive) << "\n";
    return {};
  };
  complete_command_ = &AddCommand(std::move(complete));
  auto found = Find(args);
  // Find has to run after AddCommand, or the request command could not be found at all.
  if (!found || found->command != complete_command_) RemoveCompleteCmd();
}

void Command::RemoveCompleteCmd() {
  // Comes before the early return because GetCompletions clears complete_command_ when it parks
  // the command. This may destroy the request command, so it must not be called while that command
  // is still running.
  parked_.reset();
  if (complete_command_ == nullptr) return;
  auto it =
      std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == complete_command_; });
  if (it != children_.end()) children_.erase(it);
  complete_command_ = nullptr;
}

// Runs on the request command itself, with args being the words of the other command line. The
// last word is the one to complete; the ones before it select the command and set its flags. On
// failure, err is set and the values stay empty.
Command::CompletionResult Command::GetCompletions(const std::vector<std::string>& args) {
  CompletionResult res;
  res.command = this;
  const std::string to_complete_in = args.empty() ? std::string() : args.back();
  std::vector<std::string> trimmed(args.begin(), args.empty() ? args.end() : args.end() - 1);

  Command& root = Root();
  core::Result<Found> found = [&]() -> core::Result<Found> {
    if (root.traverse_children) return root.Traverse(trimmed);
    // A root whose only child is this command would refuse arguments;
    // detach it while looking (it stays alive until the execution ends).
    if (root.children_.size() == 1 && root.children_[0].get() == this) {
      // The command being detached is this one, and its run function is still executing. Moving it
      // to parked_ first keeps clear() from destroying it in mid-call.
      root.parked_ = std::move(root.children_[0]);
      root.children_.clear();
      root.complete_command_ = nullptr;
    }
    return root.Find(trimmed);
  }();
  if (!found) {
    std::string list;
    for (size_t i = 0; i < trimmed.size(); ++i) list += (i ? " " : "") + trimmed[i];
    res.err = core::New("Unable to find a command for arguments: [" + list + "]");
    return res;
  }
  Command& cmd = *found->command;
  // Hands the request's context to the target command before any completion function is called
  // with it.
  cmd.ctx_ = ctx_;
  res.command = &cmd;
  cmd.InitDefaultHelpFlag();
  cmd.InitDefaultVersionFlag();

  FlagCheck check = CheckIfFlagCompletion(cmd, found->args, to_complete_in);
  Flag* flag = check.flag;
  std::vector<std::string> final_args = std::move(check.args);
  std::string to_complete = std::move(check.to_complete);

  // After "--" (or with flags not interspersed) words are arguments only: an
  // extra "--" then counts as an argument.
  bool flag_completion = true;
  // Parse once with an extra "--" and once without, then compare the positional counts. For "a",
  // the extra "--" is just a terminator and both counts are 1. For "-- a", it becomes an argument,
  // giving 2 against 1, so flags are over.
  std::vector<std::string> with_dash = final_args;
  with_dash.push_back("--");
  (void)cmd.ParseFlags(with_dash);
  size_t dash_count = cmd.Flags().Args().size();
  // This parse must be the second one: the changed marks and Args() used below have to reflect the
  // real words, without the added "--".
  if (Status err = cmd.ParseFlags(final_args)) {
    std::string list;
    for (size_t i = 0; i < final_args.size(); ++i) list += (i ? " " : "") + final_args[i];
    res.err = core::New("Error while parsing flags from args [" + list + "]: " + err.Message());
    return res;
  }
  if (dash_count > cmd.Flags().Args().size()) flag_completion = false;
  // Checked only now because it depends on flag_completion: after "--", a word such as "--foo=b"
  // is an ordinary argument, so an unknown flag there is no error.
  if (check.err && !(check.unknown_flag && !flag_completion)) {
    res.err = check.err;
    return res;
  }
  if (HelpOrVersionFlagPresent(cmd)) {
    res.directive = ShellCompDirective::kNoFileComp;
    return res;
  }
  // From here on, final_args holds positional arguments only. A command that parses its own flags
  // keeps the full list.
  if (!cmd.disable_flag_parsing) final_args = cmd.Flags().Args();

  if (flag != nullptr && flag_completion) {
    auto ext = flag->annotations.find(std::string(kBashCompFilenameExt));
    if (ext != flag->annotations.end() && !ext->second.empty()) {
      // These values are file extensions for the script to filter by, not candidates. An empty
      // list falls through to the other ways of completing the flag.
      res.values = ext->second;
      res.directive = ShellCompDirective::kFilterFileExt;
      return res;
    }
    auto dirs = flag->annotations.find(std::string(kBashCompSubdirsInDir));
    if (dirs != flag->annotations.end()) {
      // A single entry is passed on as the value; otherwise the directive goes out without one.
      if (dirs->second.size() == 1) res.values = dirs->second;
      res.directive = ShellCompDirective::kFilterDirs;
      return res;
    }
  }

  cmd.EnforceFlagGroupsForCompletion();

  if (flag == nullptr && !to_complete.empty() && to_complete[0] == '-' && to_complete.find('=') == std::string::npos &&
      flag_completion) {
    // Unset required flags go first, and the rest are offered only if none of those match. With a
    // required "--region" still missing, "--" lists just the required flags.
    res.values = CompleteRequiredFlags(cmd, to_complete);
    if (res.values.empty()) {
      auto visit = [&](Flag& f) {
        std::string type = f.value->Type();
        // A flag already given is not offered again, unless its type name marks it as a list that
        // can be repeated.
        if (!f.changed || type.find("Slice") != std::string::npos || type.find("Array") != std::string::npos) {
          AppendFlagNameCompletions(f, to_complete, res.values);
        }
      };
      cmd.InheritedFlags().VisitAll(visit);
      cmd.LocalFlags().VisitAll(visit);
    }
    res.directive = ShellCompDirective::kNoFileComp;
    if (res.values.size() == 1 && !res.values[0].empty() && res.values[0].back() == '=') {
      res.directive = ShellCompDirective::kNoSpace;
    }
    // With flag parsing disabled the command handles dashes itself, so control goes on to its
    // completion function, which may add candidates.
    if (!cmd.disable_flag_parsing) return res;
  } else {
    res.directive = ShellCompDirective::kDefault;
    if (flag == nullptr) {
      bool local_flag_given = false;
      // A local, non-persistent flag already given means this command itself is being run, so its
      // subcommands are not offered. When parents may take local flags ahead of a subcommand, the
      // test does not apply.
      if (!root.traverse_children) {
        auto local_only = cmd.LocalNonPersistentFlags();
        cmd.LocalFlags().VisitAll([&](Flag& f) {
          if (local_only->Lookup(f.name) != nullptr && f.changed) local_flag_given = true;
        });
      }
      if (final_args.empty() && !local_flag_given) {
        for (const auto& sub : cmd.children_) {
          // The help command is listed even when it does not count as available.
          if (sub->IsAvailableCommand() || sub.get() == cmd.help_command_) {
            if (StartsWith(sub->Name(), to_complete)) res.values.push_back(sub->Name() + "\t" + sub->short_text);
            res.directive = ShellCompDirective::kNoFileComp;
          }
        }
      }
      // An empty word matches every unset required flag, so they are suggested before the user
      // types a dash. A word like "ab" matches none, as flag names start with '-'.
      auto required = CompleteRequiredFlags(cmd, to_complete);
      res.values.insert(res.values.end(), required.begin(), required.end());
      // The fixed list serves the first positional argument only. The return below applies for
      // later arguments too, so a command with valid_args never reaches its valid_args_function
      // when a plain argument is completed.
      if (!cmd.valid_args.empty()) {
        if (final_args.empty()) {
          for (const std::string& v : cmd.valid_args) {
            if (StartsWith(v, to_complete)) res.values.push_back(v);
          }
          if (!res.values.empty()) res.directive = ShellCompDirective::kNoFileComp;
        }
        return res;
      }
    }
  }

  const CompletionFunc* fn = nullptr;
  if (flag != nullptr && flag_completion) {
    // May be null if the flag has no function; the reply then has no values and keeps the default
    // directive.
    fn = cmd.FlagCompletionFunc(*flag);
  } else if (cmd.valid_args_function) {
    fn = &cmd.valid_args_function;
  }
  if (fn != nullptr) {
    Completions more = (*fn)(cmd, final_args, to_complete);
    res.values.insert(res.values.end(), more.values.begin(), more.values.end());
    // The function's values are added to those already collected, but its directive replaces the
    // one chosen above.
    res.directive = more.directive;
  }
  return res;
}

}  // namespace platform::cli
