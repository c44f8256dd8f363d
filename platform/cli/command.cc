/*
 * Holds a tree of commands and runs the one a command line names. ExecuteC starts at the root,
 * adds the help and completion commands, picks the target with Find or Traverse, and hands it to
 * RunCommand, which parses flags, checks arguments and calls the hooks around run. A parent owns
 * its children, and each child keeps a plain pointer back, which lookups of streams, templates and
 * help functions climb until one is set. Flag sets are built on demand, and MergePersistentFlags
 * must bring in the ancestors' flags before words can be told from flag values. Settings,
 * initializers, finalizers and the template renderer are shared by the whole process.
 */
#include "platform/cli/command.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>
#include <utility>

#include "platform/cli/args.h"
#include "platform/cli/help.h"
#include "platform/cli/template_renderer.h"
#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"

namespace platform::cli {
namespace {

using core::Fail;
using core::Status;

// Lower bounds for the column widths below; a longer sibling widens the column, a shorter one
// never narrows it.
constexpr int kMinNamePadding = 11;
constexpr int kMinCommandPathPadding = 11;
constexpr int kMinUsagePadding = 25;

// Process-wide state behind the free functions below. The renderer has a default, so templates
// work before SetTemplateRenderer is called.
struct Registry {
  Settings settings;
  std::vector<std::function<void()>> initializers;
  std::vector<std::function<void()>> finalizers;
  std::shared_ptr<const TemplateRenderer> renderer = std::make_shared<EngineRenderer>();
};

// A function-local static is built on first use, so OnInitialize may be called from static
// initializers in other source files without depending on their order.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

std::string Lower(std::string_view s) { return core::ToLowerAscii(s); }

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Edit distance between two words, ignoring case, as suggestions measure it.
int Levenshtein(std::string_view a, std::string_view b) {
  std::string s = Lower(a), t = Lower(b);
  // Two rows suffice: prev holds the distances from the first i-1 letters of s to each prefix of
  // t, and cur is filled for i letters.
  std::vector<int> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= t.size(); ++j) {
      int cost = s[i - 1] == t[j - 1] ? 0 : 1;
      // The three choices are dropping a letter of s, inserting one of t, or pairing the two
      // letters. Swapped neighbours have no step of their own, so "sevre" to "serve" costs 2.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The swap left the last finished row in prev. With s empty the loop never ran and the answer is
  // the length of t.
  return prev[t.size()];
}

// Such a flag may stand without a value, so the word after it is not taken as one. An unknown flag
// answers false and is therefore assumed to take a value.
bool HasNoOptDefVal(std::string_view name, const FlagSet& fs) {
  Flag* f = fs.Lookup(name);
  return f != nullptr && !f->no_opt_def_val.empty();
}

bool ShortHasNoOptDefVal(std::string_view name, const FlagSet& fs) {
  if (name.empty()) return false;
  Flag* f = fs.ShorthandLookup(name.substr(0, 1));
  return f != nullptr && !f->no_opt_def_val.empty();
}

bool IsFlagArg(std::string_view arg) {
  return (arg.size() >= 3 && arg[1] == '-') || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// Whether arg is a flag that takes the next argument as its value.
bool TakesNextArg(std::string_view s, const FlagSet& flags) {
  // A value joined by '=' needs no further word, and neither does a short flag with text attached:
  // "-o" may take the next word, "-ojson" does not. Callers that give "--" a meaning of its own
  // must test for it first, because here it is looked up as a long flag with an empty name.
  bool has_eq = s.find('=') != std::string_view::npos;
  if (StartsWith(s, "--") && !has_eq && !HasNoOptDefVal(s.substr(2), flags)) return true;
  return StartsWith(s, "-") && !has_eq && s.size() == 2 && !ShortHasNoOptDefVal(s.substr(1), flags);
}

// The positional words of args, skipping flags and the values they take.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, const FlagSet& flags) {
  std::vector<std::string> commands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // Words after "--" are plain arguments and can't name a subcommand.
    if (s == "--") break;
    if (TakesNextArg(s, flags)) {
      // The quirk users rely on: a value-taking flag as the last but one
      // word ends the search for subcommands.
      if (args.size() - i - 1 <= 1) break;
      // Steps over the value: in {"--out", "x", "sub"} two words follow --out, so x is skipped and
      // sub is kept.
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') commands.push_back(s);
  }
  return commands;
}

}  // namespace

Settings& GlobalSettings() { return GetRegistry().settings; }
void OnInitialize(std::function<void()> fn) { GetRegistry().initializers.push_back(std::move(fn)); }
void OnFinalize(std::function<void()> fn) { GetRegistry().finalizers.push_back(std::move(fn)); }
void ResetInitializers() {
  GetRegistry().initializers.clear();
  GetRegistry().finalizers.clear();
}
void SetTemplateRenderer(std::shared_ptr<const TemplateRenderer> renderer) {
  GetRegistry().renderer = std::move(renderer);
}
// Returns a shared pointer, so a caller's renderer stays alive even if another one is set
// meanwhile.
std::shared_ptr<const TemplateRenderer> GetTemplateRenderer() { return GetRegistry().renderer; }

// --- Tree --------------------------------------------------------------------

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // Must come before the move, which leaves child null.
  child->parent_ = this;
  children_.push_back(std::move(child));
  // The reference stays good while the vector grows, since the command itself lives on the heap
  // and only its owning pointer moves.
  return *children_.back();
}

Command& Command::InsertCommand(size_t index, std::unique_ptr<Command> child) {
  child->parent_ = this;
  // An index past the end is clamped, so it appends.
  auto at = children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size()));
  return **children_.insert(at, std::move(child));
}

// Finds the child by address among the direct children only and passes ownership to the caller;
// null means it was not there. Dropping the result destroys the command and its subtree.
std::unique_ptr<Command> Command::RemoveCommand(Command& child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<Command> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  return out;
}

Command& Command::Root() { return parent_ ? parent_->Root() : *this; }
const Command& Command::Root() const { return parent_ ? parent_->Root() : *this; }

void Command::VisitParents(const std::function<void(Command&)>& visit) {
  for (Command* p = parent_; p != nullptr; p = p->parent_) visit(*p);
}

// With no space in use, find gives npos and the whole text is the name; "get [name]" gives "get".
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::DisplayName() const {
  auto it = annotations.find(std::string(kCommandDisplayNameAnnotation));
  if (it != annotations.end()) return it->second;
  return Name();
}

bool Command::HasAlias(std::string_view name) const {
  return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

std::string Command::NameAndAliases() const {
  std::string out = Name();
  for (const std::string& a : aliases) out += ", " + a;
  return out;
}

// Only the root contributes its display name; every level below adds its plain name after a space.
std::string Command::CommandPath() const {
  if (parent_ != nullptr) return parent_->CommandPath() + " " + Name();
  return DisplayName();
}

std::string Command::UseLine() const {
  std::string line;
  if (parent_ != nullptr) {
    line = parent_->CommandPath() + " " + use;
  } else {
    line = use;
    std::string name = Name(), display = DisplayName();
    // Replaces just the leading name: use "tool-x [file]" with display name "tool x" gives "tool x
    // [file]".
    if (name != display && StartsWith(line, name)) line = display + line.substr(name.size());
  }
  if (disable_flags_in_use_line) return line;
  // The cast is needed because Flags() creates the set on first use and so isn't const. A use text
  // that already places "[flags]" itself is left alone.
  if (const_cast<Command*>(this)->HasAvailableFlags() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

// FindNext records the typed word on each command it passes, but called_ is set only on the one
// executed, so commands merely on the way answer "".
std::string Command::CalledAs() const { return called_ ? called_as_ : ""; }

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsAvailableCommand() const {
  if (!deprecated.empty() || hidden) return false;
  // The help command doesn't count as available, or its presence alone would make a parent look as
  // if it had real subcommands. Code that wants it listed compares with help_command_ as well.
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  // The check recurses: a command that can't run itself is available if something usable sits
  // below it.
  return Runnable() || HasAvailableSubCommands();
}

bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || !deprecated.empty() || hidden) return false;
  // One ordinary descendant disqualifies the whole branch. A leaf skips the loop, so a visible
  // command with nothing to run is a topic.
  for (const auto& sub : children_) {
    if (!sub->IsAdditionalHelpTopicCommand()) return false;
  }
  return true;
}

bool Command::HasHelpSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAdditionalHelpTopicCommand(); });
}

// Measures all siblings, this command included, so each of them computes the same width and the
// column lines up. Siblings "get" and "list" give 11, while adding a 15-letter name gives 15 for
// all three.
int Command::NamePadding() const {
  if (parent_ == nullptr) return kMinNamePadding;
  int max = kMinNamePadding;
  for (const auto& c : parent_->children_) max = std::max(max, static_cast<int>(c->Name().size()));
  return max;
}

int Command::CommandPathPadding() const {
  if (parent_ == nullptr) return kMinCommandPathPadding;
  int max = kMinCommandPathPadding;
  for (const auto& c : parent_->children_) max = std::max(max, static_cast<int>(c->CommandPath().size()));
  return max;
}

int Command::UsagePadding() const {
  if (parent_ == nullptr) return kMinUsagePadding;
  int max = kMinUsagePadding;
  for (const auto& c : parent_->children_) max = std::max(max, static_cast<int>(c->use.size()));
  return max;
}

void Command::AddGroup(Group group) { groups_.push_back(std::move(group)); }

bool Command::ContainsGroup(std::string_view id) const {
  return std::any_of(groups_.begin(), groups_.end(), [&](const Group& g) { return g.id == id; });
}

bool Command::AllChildCommandsHaveGroup() const {
  for (const auto& c : children_) {
    // Names the help command separately because IsAvailableCommand leaves it out.
    if ((c->IsAvailableCommand() || c.get() == help_command_) && c->group_id.empty()) return false;
  }
  return true;
}

void Command::SetHelpCommandGroupId(std::string id) {
  // Copies the id to a help command that already exists, then keeps it for one InitDefaultHelpCmd
  // may create later. The copy must precede the move, which gives the string away.
  if (help_command_ != nullptr) help_command_->group_id = id;
  help_command_group_id_ = std::move(id);
}

void Command::SetCompletionCommandGroupId(std::string id) { Root().completion_command_group_id_ = std::move(id); }

// An exact name or alias wins at once, even after earlier children matched by prefix. A prefix
// counts only if it fits a single child: with "get" and "generate", "gen" finds generate but "ge"
// finds nothing.
Command* Command::FindNext(std::string_view next) {
  std::vector<Command*> matches;
  for (const auto& c : children_) {
    if (c->Name() == next || c->HasAlias(next)) {
      c->called_as_ = next;
      return c.get();
    }
    if (GlobalSettings().enable_prefix_matching) {
      bool prefix = StartsWith(c->Name(), next);
      // Folds all aliases into one answer per child; adding the child once for each match would
      // make it look ambiguous with itself.
      for (const std::string& a : c->aliases) prefix = prefix || StartsWith(a, next);
      if (prefix) matches.push_back(c.get());
    }
  }
  if (matches.size() == 1) {
    matches[0]->called_as_ = next;
    return matches[0];
  }
  return nullptr;
}

// Removes the first x that stands as a word, not one that is a flag's value: with --name taking a
// value, {"--name", "get", "get", "pod"} minus "get" gives {"--name", "get", "pod"}.
std::vector<std::string> Command::ArgsMinusFirst(const std::vector<std::string>& args, std::string_view x) {
  if (args.empty()) return args;
  MergePersistentFlags();
  FlagSet& flags = Flags();
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (TakesNextArg(s, flags)) {
      // Skips the flag's value, and the loop's own increment then moves past it.
      ++pos;
      continue;
    }
    if (!StartsWith(s, "-") && s == x) {
      std::vector<std::string> out(args.begin(), args.begin() + static_cast<long>(pos));
      out.insert(out.end(), args.begin() + static_cast<long>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

core::Result<Command::Found> Command::Find(const std::vector<std::string>& args) {
  Command* cmd = this;
  std::vector<std::string> rest = args;
  while (true) {
    // Repeated at each level, since every subcommand brings its own flags, and those decide which
    // of the remaining words are values.
    cmd->MergePersistentFlags();
    std::vector<std::string> words = StripFlags(rest, cmd->Flags());
    if (words.empty()) break;
    Command* next = cmd->FindNext(words[0]);
    if (next == nullptr) break;
    // Drops only the subcommand's word and keeps flags typed before it, so the target parses them:
    // {"--level=1", "sub", "x"} reaches sub as {"--level=1", "x"}.
    rest = cmd->ArgsMinusFirst(rest, words[0]);
    cmd = next;
  }
  // A command with its own rule is checked later, in ValidateArgs, once its flags are parsed.
  if (!cmd->args) {
    if (Status err = LegacyArgs(*cmd, StripFlags(rest, cmd->Flags()))) {
      return Fail(err);
    }
  }
  return Found{cmd, std::move(rest)};
}

std::string Command::FirstCommandWord(const std::vector<std::string>& args) {
  MergePersistentFlags();
  std::vector<std::string> words = StripFlags(args, Flags());
  return words.empty() ? std::string() : std::move(words[0]);
}

// Goes word by word and lets each command parse the flags typed before its subcommand, where Find
// leaves all of them to the target.
core::Result<Command::Found> Command::Traverse(const std::vector<std::string>& args) {
  std::vector<std::string> flags;
  bool in_flag = false;
  MergePersistentFlags();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool has_eq = arg.find('=') != std::string::npos;
    if (StartsWith(arg, "--") && !has_eq) {
      // Remembers that the next word is this flag's value, so it isn't tried as a subcommand name.
      in_flag = !HasNoOptDefVal(std::string_view(arg).substr(2), Flags());
      flags.push_back(arg);
      continue;
    }
    if (StartsWith(arg, "-") && !has_eq && arg.size() == 2 &&
        !ShortHasNoOptDefVal(std::string_view(arg).substr(1), Flags())) {
      in_flag = true;
      flags.push_back(arg);
      continue;
    }
    if (in_flag) {
      in_flag = false;
      flags.push_back(arg);
      continue;
    }
    if (IsFlagArg(arg)) {
      flags.push_back(arg);
      continue;
    }
    Command* next = FindNext(arg);
    // The walk ends here with the original words, flags included. Those collected so far are not
    // parsed now because RunCommand parses the full list for this command.
    if (next == nullptr) return Found{this, args};
    if (Status err = ParseFlags(flags)) return Fail(err);
    return next->Traverse(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
  }
  return Found{this, args};
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  std::vector<std::string> out;
  // Zero or a negative setting means the default of 2 edits.
  int distance = suggestions_minimum_distance <= 0 ? 2 : suggestions_minimum_distance;
  for (const auto& c : children_) {
    if (!c->IsAvailableCommand()) continue;
    std::string name = c->Name();
    bool by_distance = Levenshtein(typed, name) <= distance;
    // Catches short beginnings that the distance misses: "in" is 5 edits from "install" but is a
    // prefix of it.
    bool by_prefix = StartsWith(Lower(name), Lower(typed));
    if (by_distance || by_prefix) out.push_back(name);
    for (const std::string& word : c->suggest_for) {
      if (Lower(word) == Lower(typed)) out.push_back(name);
    }
  }
  return out;
}

// --- Flags -------------------------------------------------------------------

FlagSet& Command::Flags() {
  if (!flags_) flags_ = std::make_unique<FlagSet>(Name());
  return *flags_;
}

FlagSet& Command::PersistentFlags() {
  if (!pflags_) pflags_ = std::make_unique<FlagSet>(Name());
  return *pflags_;
}

void Command::UpdateParentsPflags() {
  if (!parents_pflags_) {
    parents_pflags_ = std::make_unique<FlagSet>(Name());
    // Keeps inherited flags in the order they were merged, nearest ancestor first, instead of
    // sorted by name.
    parents_pflags_->sort_flags = false;
  }
  for (Command* p = parent_; p != nullptr; p = p->parent_) parents_pflags_->AddFlagSet(p->PersistentFlags());
}

void Command::MergePersistentFlags() {
  // Must come first, because it creates the set that parents_pflags_ points to. It climbs the tree
  // on every call, so flags given to an ancestor later are picked up too.
  UpdateParentsPflags();
  Flags().AddFlagSet(PersistentFlags());
  Flags().AddFlagSet(*parents_pflags_);
}

FlagSet& Command::LocalFlags() {
  MergePersistentFlags();
  if (!lflags_) lflags_ = std::make_unique<FlagSet>(Name());
  lflags_->sort_flags = Flags().sort_flags;
  auto add = [&](Flag& f) {
    // Compares the flag objects and not just their names, so a flag defined here under the same
    // name as an ancestor's still counts as local, while the ancestor's own object doesn't.
    if (lflags_->Lookup(f.name) == nullptr && &f != parents_pflags_->Lookup(f.name)) {
      // The sets share ownership of one Flag object, so a value parsed through one is seen through
      // the others.
      lflags_->AddFlag(f.shared_from_this());
    }
  };
  Flags().VisitAll(add);
  PersistentFlags().VisitAll(add);
  return *lflags_;
}

FlagSet& Command::InheritedFlags() {
  MergePersistentFlags();
  if (!iflags_) iflags_ = std::make_unique<FlagSet>(Name());
  // A name that is local here hides the ancestor's flag of that name, so the local set has to be
  // worked out before the filter below.
  FlagSet& local = LocalFlags();
  parents_pflags_->VisitAll([&](Flag& f) {
    if (iflags_->Lookup(f.name) == nullptr && local.Lookup(f.name) == nullptr) {
      iflags_->AddFlag(f.shared_from_this());
    }
  });
  return *iflags_;
}

bool Command::HasAvailableFlags() { return Flags().HasAvailableFlags(); }
bool Command::HasAvailableLocalFlags() { return LocalFlags().HasAvailableFlags(); }
bool Command::HasAvailableInheritedFlags() { return InheritedFlags().HasAvailableFlags(); }
bool Command::HasAvailablePersistentFlags() { return PersistentFlags().HasAvailableFlags(); }

Status Command::MarkFlagRequired(std::string_view name) {
  // The mark is an annotation on the flag; ValidateRequiredFlags later looks for "true" as its
  // first value.
  return Flags().SetAnnotation(name, kBashCompOneRequiredFlag, {"true"});
}

Status Command::MarkPersistentFlagRequired(std::string_view name) {
  return PersistentFlags().SetAnnotation(name, kBashCompOneRequiredFlag, {"true"});
}

Status Command::MarkFlagFilename(std::string_view name, std::vector<std::string> extensions) {
  return Flags().SetAnnotation(name, kBashCompFilenameExt, std::move(extensions));
}

Status Command::MarkFlagDirname(std::string_view name) {
  return Flags().SetAnnotation(name, kBashCompSubdirsInDir, {});
}

Status Command::RegisterFlagCompletionFunc(std::string_view name, CompletionFunc fn) {
  Flag* flag = Flags().Lookup(name);
  // Persistent flags may not have been merged into Flags() yet at registration time, so both sets
  // are searched.
  if (flag == nullptr) flag = PersistentFlags().Lookup(name);
  if (flag == nullptr) return core::New("RegisterFlagCompletionFunc: flag '" + std::string(name) + "' does not exist");
  // The first registration stands; a second one for the same name is refused instead of replacing
  // it.
  if (flag_completions_.contains(flag->name)) {
    return core::New("RegisterFlagCompletionFunc: flag '" + std::string(name) + "' already registered");
  }
  flag_completions_[flag->name] = std::move(fn);
  return {};
}

const CompletionFunc* Command::FlagCompletionFunc(const Flag& flag) const {
  // The function is registered on the command that defines the flag, which
  // for an inherited flag is an ancestor.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    auto it = c->flag_completions_.find(flag.name);
    if (it == c->flag_completions_.end()) continue;
    // Reads the members directly, since the accessors would create missing sets and can't be
    // called on a const command. Either pointer may be null.
    const FlagSet* sets[] = {c->flags_.get(), c->pflags_.get()};
    for (const FlagSet* fs : sets) {
      // A matching name isn't enough: a command on the way up may define another flag under it, so
      // the search goes on until the very same object is found.
      if (fs != nullptr && fs->Lookup(flag.name) == &flag) return &it->second;
    }
  }
  return nullptr;
}

Status Command::ParseFlags(const std::vector<std::string>& args) {
  // With parsing disabled the raw words, dashes included, go on to run as arguments.
  if (disable_flag_parsing) return {};
  MergePersistentFlags();
  // Messages the flag set writes while parsing are held back and printed only on success; after a
  // failure the returned error speaks for itself.
  std::ostringstream warnings;
  Flags().SetOutput(&warnings);
  Status err = Flags().Parse(args);
  // Must happen before returning, as the flag set would otherwise keep a pointer to the local
  // stream.
  Flags().SetOutput(nullptr);
  if (!err && !warnings.str().empty()) Print(warnings.str());
  return err;
}

Status Command::ValidateArgs(const std::vector<std::string>& positional) const {
  if (!args) return ArbitraryArgs()(*this, positional);
  return args(*this, positional);
}

Status Command::ValidateRequiredFlags() {
  if (disable_flag_parsing) return {};
  std::vector<std::string> missing;
  Flags().VisitAll([&](Flag& f) {
    auto it = f.annotations.find(std::string(kBashCompOneRequiredFlag));
    if (it == f.annotations.end() || it->second.empty()) return;
    // Goes by changed and not by the value held, so a default alone doesn't satisfy the
    // requirement.
    if (it->second[0] == "true" && !f.changed) missing.push_back(f.name);
  });
  if (missing.empty()) return {};
  std::string names;
  // The separator closes one quote and opens the next, while the message adds the outer pair: a
  // and b come out as "a", "b".
  for (size_t i = 0; i < missing.size(); ++i) names += (i ? "\", \"" : "") + missing[i];
  return core::New("required flag(s) \"" + names + "\" not set");
}

// --- Output -------------------------------------------------------------------

std::ostream& Command::OutOrStdout() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cout;
}

// Follows the same out_ stream as OutOrStdout, not err_; only the fallback differs. Redirecting
// output therefore also redirects usage text and whatever goes through Print.
std::ostream& Command::OutOrStderr() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cerr;
}

std::ostream& Command::ErrOrStderr() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return std::cerr;
}

void Command::Print(std::string_view text) const { OutOrStderr() << text; }
void Command::PrintErr(std::string_view text) const { ErrOrStderr() << text; }

// --- Help ----------------------------------------------------------------------

std::string Command::UsageTemplate() const {
  // The nearest command with a template wins, and an empty string counts as not set. HelpTemplate
  // and VersionTemplate search the same way.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (!c->usage_template_.empty()) return c->usage_template_;
  }
  return std::string(kDefaultUsageTemplate);
}

std::string Command::HelpTemplate() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (!c->help_template_.empty()) return c->help_template_;
  }
  return std::string(kDefaultHelpTemplate);
}

std::string Command::VersionTemplate() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (!c->version_template_.empty()) return c->version_template_;
  }
  return std::string(kDefaultVersionTemplate);
}

Status Command::Usage() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    // The function may belong to an ancestor, but it is given the command whose usage was asked
    // for.
    if (c->usage_func_) return c->usage_func_(*this);
  }
  // The template shows inherited flags too, and they must be merged before it is rendered.
  MergePersistentFlags();
  std::string text;
  if (Status err = RenderTemplate(UsageTemplate(), *this, text)) {
    PrintErr(err.Message() + "\n");
    return err;
  }
  OutOrStderr() << text;
  return {};
}

Status Command::Help() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->help_func_) {
      c->help_func_(*this, {});
      return {};
    }
  }
  MergePersistentFlags();
  std::string text;
  if (Status err = RenderTemplate(HelpTemplate(), *this, text)) {
    PrintErr(err.Message() + "\n");
    return err;
  }
  // Help is output the user asked for and falls back to stdout, whereas Usage falls back to
  // stderr.
  OutOrStdout() << text;
  return {};
}

core::Result<std::string> Command::UsageString() {
  std::ostringstream buf;
  std::ostream* saved_out = out_;
  std::ostream* saved_err = err_;
  // The stream lookup starts at this command, so setting its own two pointers is enough to capture
  // the text. They are put back before the error check, or a failed render would leave them aimed
  // at a dead buffer.
  out_ = &buf;
  err_ = &buf;
  Status err = Usage();
  out_ = saved_out;
  err_ = saved_err;
  if (err) return Fail(err);
  return buf.str();
}

core::Result<std::string> Command::HelpString() {
  std::ostringstream buf;
  std::ostream* saved_out = out_;
  std::ostream* saved_err = err_;
  // Same redirection as in UsageString; a custom help function is captured only as far as it
  // writes to this command's streams.
  out_ = &buf;
  err_ = &buf;
  Status err = Help();
  out_ = saved_out;
  err_ = saved_err;
  if (err) return Fail(err);
  return buf.str();
}

void Command::InitDefaultHelpFlag() {
  MergePersistentFlags();
  // A help flag the program defined itself is kept as it is.
  if (Flags().Lookup("help") != nullptr) return;
  std::string usage = "help for " + (Name().empty() ? std::string("this command") : Name());
  // Takes -h only if no other flag has it; otherwise the flag exists in its long form alone.
  std::string shorthand = Flags().ShorthandLookup("h") == nullptr ? "h" : "";
  Flags().Bool("help", shorthand, false, usage);
  (void)Flags().SetAnnotation("help", kFlagSetByFramework, {"true"});
}

void Command::InitDefaultVersionFlag() {
  // Without a version text there is no flag, which is why RunCommand reads it only when version is
  // set.
  if (version.empty()) return;
  MergePersistentFlags();
  if (Flags().Lookup("version") != nullptr) return;
  std::string usage = "version for " + (Name().empty() ? std::string("this command") : Name());
  std::string shorthand = Flags().ShorthandLookup("v") == nullptr ? "v" : "";
  Flags().Bool("version", shorthand, false, usage);
  (void)Flags().SetAnnotation("version", kFlagSetByFramework, {"true"});
}

const Command* Command::HelpCommandOrNull() const { return help_command_; }

void Command::InitDefaultHelpCmd() {
  // A command without children gets no help command, since there would be nothing to look up
  // beneath it.
  if (!HasSubCommands()) return;
  if (help_command_ == nullptr) {
    // The override is handed over once and leaves a null pointer behind. Later calls skip this
    // block because help_command_ is already set.
    std::unique_ptr<Command> help = std::move(help_command_override_);
    if (!help) {
      help = std::make_unique<Command>("help [command]");
      help->short_text = "Help about any command";
      help->long_text = "Help provides help for any command in the application.\nSimply type " + Name() +
                        " help [path to command] for full details.";
      help->group_id = help_command_group_id_;
      help->valid_args_function = [](Command& c, const std::vector<std::string>& args, std::string_view to_complete) {
        Completions out;
        out.directive = ShellCompDirective::kNoFileComp;
        auto found = c.Root().Find(args);
        // If the words typed so far can't be resolved, the list stays empty, but the directive
        // against file names still applies.
        if (!found) return out;
        Command* target = found->command;
        for (const auto& sub : target->Commands()) {
          if (sub->IsAvailableCommand() || sub.get() == target->help_command_) {
            if (StartsWith(sub->Name(), to_complete)) out.values.push_back(sub->Name() + "\t" + sub->short_text);
          }
        }
        return out;
      };
      help->run = [](Command& c, const std::vector<std::string>& args) -> Status {
        // The path is resolved from the root, so its words are the full path to the command
        // without the root's name.
        auto found = c.Root().Find(args);
        if (!found) {
          std::string topics = "[";
          // Each word goes in backquotes, parted by spaces: a and b print as [`a` `b`].
          for (size_t i = 0; i < args.size(); ++i) topics += (i ? " `" : "`") + args[i] + "`";
          c.Print("Unknown help topic " + topics + "]\n");
          return c.Root().Usage();
        }
        // The target isn't run here, and its help and version flags are normally added only by
        // RunCommand, so they are added now to appear in the text.
        found->command->InitDefaultHelpFlag();
        found->command->InitDefaultVersionFlag();
        return found->command->Help();
      };
    }
    help_command_ = &AddCommand(std::move(help));
  }
  // The help command is always listed last.
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == help_command_; });
  // Rotating moves the help command behind commands added since the last call and keeps the others
  // in order: {help, a, b} becomes {a, b, help}.
  if (it != children_.end() && it + 1 != children_.end()) std::rotate(it, it + 1, children_.end());
}

void Command::RunHelp(const std::vector<std::string>& args) {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->help_func_) {
      // Passes the words on, which Help() does not: it calls the function with an empty list. With
      // no function set, both end in the same template.
      c->help_func_(*this, args);
      return;
    }
  }
  (void)Help();
}

Status Command::FlagError(Status err) {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    // What the handler returns becomes the result of the run, so it can reword the error or
    // replace it.
    if (c->flag_error_func_) return c->flag_error_func_(*this, err);
  }
  return err;
}

// --- Running -------------------------------------------------------------------

Status Command::RunCommand(const std::vector<std::string>& a) {
  if (!deprecated.empty()) Print("Command " + core::Quote(Name()) + " is deprecated, " + deprecated + "\n");
  // Both flags have to exist before parsing, or --help would be an unknown flag and the GetBool
  // calls below would fail.
  InitDefaultHelpFlag();
  InitDefaultVersionFlag();
  if (Status err = ParseFlags(a)) return FlagError(err);

  auto help = Flags().GetBool("help");
  if (!help) return help.error();
  // Asked for before arguments and required flags are checked, so --help works on an incomplete
  // line. ErrHelp is a signal and not a failure: ExecuteC turns it into help text and success.
  if (*help) return ErrHelp();

  if (!version.empty()) {
    auto v = Flags().GetBool("version");
    if (!v) return v.error();
    if (*v) {
      std::string text;
      if (Status err = RenderTemplate(VersionTemplate(), *this, text)) {
        Print(err.Message() + "\n");
        return err;
      }
      OutOrStdout() << text;
      return {};
    }
  }

  // A command that only groups others shows its help when called by itself.
  if (!Runnable()) return ErrHelp();

  // Initializers start only here, so a run that ends in help or the version text calls neither
  // them nor the finalizers.
  for (const auto& init : GetRegistry().initializers) init();
  // The destructor runs the finalizers on every return below, including those after a refused
  // argument or a failed hook.
  struct Finalize {
    ~Finalize() {
      for (const auto& fin : GetRegistry().finalizers) fin();
    }
  } finalize;

  std::vector<std::string> positional = disable_flag_parsing ? a : Flags().Args();
  if (Status err = ValidateArgs(positional)) return err;

  std::vector<Command*> chain;
  for (Command* p = this; p != nullptr; p = p->parent_) chain.push_back(p);
  const bool traverse = GlobalSettings().enable_traverse_run_hooks;
  // The chain is built from this command up to the root and reversed for traversal, so outer hooks
  // run before inner ones.
  if (traverse) std::reverse(chain.begin(), chain.end());
  for (Command* p : chain) {
    if (!p->persistent_pre_run) continue;
    if (Status err = p->persistent_pre_run(*this, positional)) return err;
    // Without traversal only the nearest hook runs. If root and mid both have one, a leaf under
    // mid runs just mid's; with traversal it runs root's and then mid's.
    if (!traverse) break;
  }
  if (pre_run) {
    if (Status err = pre_run(*this, positional)) return err;
  }
  // Comes after the pre-run hooks, so those can't rely on required flags being present.
  if (Status err = ValidateRequiredFlags()) return err;
  if (Status err = ValidateFlagGroups()) return err;
  if (Status err = run(*this, positional)) return err;
  if (post_run) {
    if (Status err = post_run(*this, positional)) return err;
  }
  // Post-run hooks go from this command upwards, the reverse of the traversing pre-run order, and
  // are skipped altogether once run or post_run has failed.
  for (Command* p = this; p != nullptr; p = p->parent_) {
    if (!p->persistent_post_run) continue;
    if (Status err = p->persistent_post_run(*this, positional)) return err;
    if (!traverse) break;
  }
  return {};
}

Status Command::Execute() { return ExecuteC().second; }

Status Command::ExecuteContext(core::Context ctx) {
  ctx_ = std::move(ctx);
  return Execute();
}

std::pair<Command*, Status> Command::ExecuteC() {
  // Execution starts at the root whichever command it is called on, so the words are read as a
  // path from there.
  if (parent_ != nullptr) return Root().ExecuteC();

  // Both commands join the tree before the group check and the search, so their groups are checked
  // and their names can be found.
  InitDefaultHelpCmd();
  InitDefaultCompletionCmd();
  // Unset arguments are treated as an empty list.
  std::vector<std::string> a = args_.value_or(std::vector<std::string>{});
  InitCompleteCmd(a);

  // A group named by a child must exist on its parent; say so rather than
  // listing the child nowhere.
  std::function<Status(Command&)> check_groups = [&](Command& c) -> Status {
    for (const auto& child : c.children_) {
      // Looks only at the direct parent's groups; one defined further up doesn't count. An empty
      // id means ungrouped and passes.
      if (!child->group_id.empty() && !c.ContainsGroup(child->group_id)) {
        return core::New("group id " + core::Quote(child->group_id) + " is not defined for subcommand " +
                         core::Quote(child->CommandPath()));
      }
      if (Status err = check_groups(*child)) return err;
    }
    return {};
  };
  if (Status err = check_groups(*this)) return {this, err};

  auto found = traverse_children ? Traverse(a) : Find(a);
  if (!found) {
    if (!silence_errors) {
      PrintErr("Error: " + found.error().Message() + "\n");
      PrintErr("Run '" + CommandPath() + " --help' for usage.\n");
    }
    RemoveCompleteCmd();
    return {this, found.error()};
  }
  Command* cmd = found->command;
  cmd->called_ = true;
  // Still empty when no word led to the command, as for the root itself, so its own name stands
  // in.
  if (cmd->called_as_.empty()) cmd->called_as_ = cmd->Name();
  // Hands the root's context to the command that runs, so its hooks and run function see the same
  // one.
  if (cmd != this) cmd->ctx_ = ctx_;

  Status err = cmd->RunCommand(found->args);
  if (err) {
    if (core::Is(err, ErrHelp())) {
      // A help function gets the whole command line, not just the words left for the target.
      cmd->RunHelp(a);
      err = {};
    } else {
      // Either the command or the root can silence this; commands between them are not asked. The
      // usage text below follows the same rule with its own pair of switches.
      if (!cmd->silence_errors && !silence_errors) PrintErr("Error: " + err.Message() + "\n");
      if (!cmd->silence_usage && !silence_usage) {
        // If usage can't be rendered, only a newline is printed here, and the run's own error is
        // still the one returned.
        auto usage = cmd->UsageString();
        Print((usage ? *usage : std::string()) + "\n");
      }
    }
  }
  // The completion command exists only for the execution that calls it.
  if (cmd == complete_command_ || (parked_ && cmd == parked_.get())) cmd = this;
  // Follows the swap to the root above, so the caller isn't handed a pointer to a command that
  // ends with this execution.
  RemoveCompleteCmd();
  return {cmd, err};
}

}  // namespace platform::cli
