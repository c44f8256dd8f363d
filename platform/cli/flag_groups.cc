// Flags that must be given together, never together, or at least one of.
// Each group is kept as an annotation on its flags ("a b c"), so groups
// survive the sharing of persistent flags between commands.
#include <algorithm>
#include <map>
#include <string>

#include "platform/cli/command.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"

namespace platform::cli {
namespace {

using core::Status;

constexpr std::string_view kRequiredAsGroup = "cobra_annotation_required_if_others_set";
constexpr std::string_view kOneRequired = "cobra_annotation_one_required";
constexpr std::string_view kMutuallyExclusive = "cobra_annotation_mutually_exclusive";

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + names[i];
  return out;
}

std::vector<std::string> SplitNames(const std::string& group) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= group.size()) {
    size_t sp = group.find(' ', start);
    if (sp == std::string::npos) sp = group.size();
    out.push_back(group.substr(start, sp - start));
    start = sp + 1;
  }
  return out;
}

Status MarkGroup(Command& cmd, const std::vector<std::string>& names, std::string_view annotation,
                 std::string_view what) {
  FlagSet& flags = cmd.Flags();
  // Persistent flags of ancestors may take part, so merge them in first.
  (void)cmd.LocalFlags();
  for (const std::string& name : names) {
    if (flags.Lookup(name) == nullptr) {
      return core::New("failed to find flag " + core::Quote(name) + " and mark it as being " + std::string(what) +
                       " in a flag group");
    }
  }
  const std::string group = JoinNames(names);
  for (const std::string& name : names) {
    Flag* f = flags.Lookup(name);
    f->annotations[std::string(annotation)].push_back(group);
  }
  return {};
}

// For each group of the annotation whose flags are all defined: which of
// its flags were given. Keyed by the group text, so sorted like Go's sorted
// keys.
using GroupStatus = std::map<std::string, std::map<std::string, bool>>;

GroupStatus CollectGroups(FlagSet& flags, std::string_view annotation) {
  GroupStatus status;
  flags.VisitAll([&](Flag& f) {
    auto it = f.annotations.find(std::string(annotation));
    if (it == f.annotations.end()) return;
    for (const std::string& group : it->second) {
      if (!status.contains(group)) {
        std::vector<std::string> names = SplitNames(group);
        bool all_defined =
            std::all_of(names.begin(), names.end(), [&](const std::string& n) { return flags.Lookup(n) != nullptr; });
        if (!all_defined) continue;
        for (const std::string& n : names) status[group][n] = false;
      }
      status[group][f.name] = f.changed;
    }
  });
  return status;
}

}  // namespace

Status Command::MarkFlagsRequiredTogether(const std::vector<std::string>& names) {
  return MarkGroup(*this, names, kRequiredAsGroup, "required");
}

Status Command::MarkFlagsOneRequired(const std::vector<std::string>& names) {
  return MarkGroup(*this, names, kOneRequired, "required");
}

Status Command::MarkFlagsMutuallyExclusive(const std::vector<std::string>& names) {
  return MarkGroup(*this, names, kMutuallyExclusive, "mutually exclusive");
}

Status Command::ValidateFlagGroups() {
  if (disable_flag_parsing) return {};
  FlagSet& flags = Flags();
  for (const auto& [group, members] : CollectGroups(flags, kRequiredAsGroup)) {
    std::vector<std::string> unset;
    for (const auto& [name, given] : members) {
      if (!given) unset.push_back(name);
    }
    if (unset.empty() || unset.size() == members.size()) continue;
    return core::New("if any flags in the group [" + group + "] are set they must all be set; missing [" +
                     JoinNames(unset) + "]");
  }
  for (const auto& [group, members] : CollectGroups(flags, kOneRequired)) {
    bool any = std::any_of(members.begin(), members.end(), [](const auto& m) { return m.second; });
    if (!any) return core::New("at least one of the flags in the group [" + group + "] is required");
  }
  for (const auto& [group, members] : CollectGroups(flags, kMutuallyExclusive)) {
    std::vector<std::string> set;
    for (const auto& [name, given] : members) {
      if (given) set.push_back(name);
    }
    if (set.size() <= 1) continue;
    return core::New("if any flags in the group [" + group + "] are set none of the others can be; [" + JoinNames(set) +
                     "] were all set");
  }
  return {};
}

void Command::EnforceFlagGroupsForCompletion() {
  if (disable_flag_parsing) return;
  FlagSet& flags = Flags();
  // Once one flag of a together-group is given, the shell should offer the
  // rest as required; with none of a one-of group given, all of them.
  for (const auto& [group, members] : CollectGroups(flags, kRequiredAsGroup)) {
    bool any = std::any_of(members.begin(), members.end(), [](const auto& m) { return m.second; });
    if (!any) continue;
    for (const std::string& name : SplitNames(group)) (void)MarkFlagRequired(name);
  }
  for (const auto& [group, members] : CollectGroups(flags, kOneRequired)) {
    bool any = std::any_of(members.begin(), members.end(), [](const auto& m) { return m.second; });
    if (any) continue;
    for (const std::string& name : SplitNames(group)) (void)MarkFlagRequired(name);
  }
  // Once one flag of an exclusive group is given, the others are not
  // offered; the given one stays, as a list flag may be given again.
  for (const auto& [group, members] : CollectGroups(flags, kMutuallyExclusive)) {
    for (const auto& [given_name, given] : members) {
      if (!given) continue;
      for (const std::string& name : SplitNames(group)) {
        if (name != given_name) flags.Lookup(name)->hidden = true;
      }
    }
  }
}

}  // namespace platform::cli
