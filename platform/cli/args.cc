/*
 * Builds the argument rules a command can carry: each factory returns a callable that gets the
 * command and its positional words and answers an empty Status to accept, or an error holding the
 * message to show. Limits and nested rules are captured by value, so a rule outlives the call that
 * made it. Command::ValidateArgs runs a command's rule once its flags are parsed, whereas
 * LegacyArgs is called earlier, from Command::Find, for a command that has none.
 */
#include "platform/cli/args.h"

#include <algorithm>
#include <string>

#include "platform/core/quote.h"
#include "platform/core/strconv.h"

namespace platform::cli {

using core::Status;

// The text opens with a blank line and is empty when there is nothing to offer, so callers append
// it to a one-line message without a check.
std::string SuggestionsText(const Command& cmd, std::string_view arg) {
  if (cmd.disable_suggestions) return "";
  std::vector<std::string> found = cmd.SuggestionsFor(arg);
  if (found.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const std::string& s : found) out += "\t" + s + "\n";
  return out;
}

core::Error UnknownCommandError(const Command& cmd, std::string_view arg) {
  return core::New("unknown command " + core::Quote(arg) + " for " + core::Quote(cmd.CommandPath()) +
                   SuggestionsText(cmd, arg));
}

// Find descends until no child matches, so args[0] at the root is a word that named no subcommand.
// A nested parent accepts stray words and receives them as arguments.
Status LegacyArgs(const Command& cmd, const std::vector<std::string>& args) {
  if (!cmd.HasSubCommands()) return {};
  if (!cmd.HasParent() && !args.empty()) return UnknownCommandError(cmd, args[0]);
  return {};
}

PositionalArgs NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> Status {
    if (!args.empty()) {
      return core::New("unknown command " + core::Quote(args[0]) + " for " + core::Quote(cmd.CommandPath()));
    }
    return {};
  };
}

PositionalArgs ArbitraryArgs() {
  return [](const Command&, const std::vector<std::string>&) -> Status { return {}; };
}

PositionalArgs OnlyValidArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> Status {
    // An empty list means no restriction, not that nothing is allowed.
    if (cmd.valid_args.empty()) return {};
    std::vector<std::string> valid;
    valid.reserve(cmd.valid_args.size());
    // Without a tab find gives npos and the whole entry is kept; "json\tJSON output" becomes
    // "json".
    for (const std::string& v : cmd.valid_args) valid.push_back(v.substr(0, v.find('\t')));
    for (const std::string& a : args) {
      if (std::find(valid.begin(), valid.end(), a) == valid.end()) {
        return core::New("invalid argument " + core::Quote(a) + " for " + core::Quote(cmd.CommandPath()) +
                         SuggestionsText(cmd, args[0]));
      }
    }
    return {};
  };
}

PositionalArgs MinimumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Status {
    // The cast keeps the comparison signed; against an unsigned size a negative n would turn into
    // a huge minimum.
    if (static_cast<int>(args.size()) < n) {
      return core::New("requires at least " + std::to_string(n) + " arg(s), only received " +
                       std::to_string(args.size()));
    }
    return {};
  };
}

PositionalArgs MaximumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Status {
    if (static_cast<int>(args.size()) > n) {
      return core::New("accepts at most " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
    }
    return {};
  };
}

PositionalArgs ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Status {
    if (static_cast<int>(args.size()) != n) {
      return core::New("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
    }
    return {};
  };
}

PositionalArgs RangeArgs(int min, int max) {
  return [min, max](const Command&, const std::vector<std::string>& args) -> Status {
    int got = static_cast<int>(args.size());
    // Both ends are included: RangeArgs(1, 3) accepts 1, 2 or 3 words and refuses 0 or 4.
    if (got < min || got > max) {
      return core::New("accepts between " + std::to_string(min) + " and " + std::to_string(max) + " arg(s), received " +
                       std::to_string(got));
    }
    return {};
  };
}

PositionalArgs MatchAll(std::vector<PositionalArgs> rules) {
  return [rules = std::move(rules)](const Command& cmd, const std::vector<std::string>& args) -> Status {
    for (const auto& rule : rules) {
      if (Status err = rule(cmd, args)) return err;
    }
    return {};
  };
}

}  // namespace platform::cli
