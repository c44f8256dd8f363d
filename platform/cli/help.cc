/*
 * Holds the built-in usage, help and version templates and lays out the same texts in plain C++,
 * so a program without a template engine can still print them. RenderTemplate is the entry: an
 * installed renderer takes whatever text it is given, and otherwise the text is compared with the
 * three constants to pick a layout function. Help text embeds the result of cmd.UsageString(),
 * while usage text gathers its sections from the command tree and its flag sets.
 */
#include "platform/cli/help.h"

#include <cstdint>
#include <string>

#include "platform/cli/command.h"
#include "platform/cli/flag_set.h"

namespace platform::cli {

// This text is both the source for a template engine and the key RenderTemplate compares against,
// so a change here needs the same change in DefaultUsageText, or output differs with and without a
// renderer.
const std::string_view kDefaultUsageTemplate = R"TMPL(Usage:{{if .Runnable}}
  {{.UseLine}}{{end}}{{if .HasAvailableSubCommands}}
  {{.CommandPath}} [command]{{end}}{{if gt (len .Aliases) 0}}

Aliases:
  {{.NameAndAliases}}{{end}}{{if .HasExample}}

Examples:
{{.Example}}{{end}}{{if .HasAvailableSubCommands}}{{$cmds := .Commands}}{{if eq (len .Groups) 0}}

Available Commands:{{range $cmds}}{{if (or .IsAvailableCommand (eq .Name "help"))}}
  {{rpad .Name .NamePadding }} {{.Short}}{{end}}{{end}}{{else}}{{range $group := .Groups}}

{{.Title}}{{range $cmds}}{{if (and (eq .GroupID $group.ID) (or .IsAvailableCommand (eq .Name "help")))}}
  {{rpad .Name .NamePadding }} {{.Short}}{{end}}{{end}}{{end}}{{if not .AllChildCommandsHaveGroup}}

Additional Commands:{{range $cmds}}{{if (and (eq .GroupID "") (or .IsAvailableCommand (eq .Name "help")))}}
  {{rpad .Name .NamePadding }} {{.Short}}{{end}}{{end}}{{end}}{{end}}{{end}}{{if .HasAvailableLocalFlags}}

Flags:
{{.LocalFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasAvailableInheritedFlags}}

Global Flags:
{{.InheritedFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasHelpSubCommands}}

Additional help topics:{{range .Commands}}{{if .IsAdditionalHelpTopicCommand}}
  {{rpad .CommandPath .CommandPathPadding}} {{.Short}}{{end}}{{end}}{{end}}{{if .HasAvailableSubCommands}}

Use "{{.CommandPath}} [command] --help" for more information about a command.{{end}}
)TMPL";

const std::string_view kDefaultHelpTemplate = R"TMPL({{with (or .Long .Short)}}{{. | trimTrailingWhitespaces}}

{{end}}{{if or .Runnable .HasSubCommands}}{{.UsageString}}{{end}})TMPL";

const std::string_view kDefaultVersionTemplate =
    R"TMPL({{with .Name}}{{printf "%s " .}}{{end}}{{printf "version %s" .Version}}
)TMPL";

std::string Rpad(std::string_view s, int width) {
  // Width counts characters, not bytes, as Go's %-*s does.
  int chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" takes two bytes but
  // counts as one.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  std::string out(s);
  // Longer text is kept whole, and the comparison keeps the cast from turning a negative
  // difference into a huge size.
  if (chars < width) out.append(static_cast<size_t>(width - chars), ' ');
  return out;
}

std::string TrimTrailingWhitespaces(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      --end;
    } else if (end >= 2 && static_cast<unsigned char>(s[end - 2]) == 0xC2 && (c == 0x85 || c == 0xA0)) {
      // U+0085 and U+00A0 are white space stored as C2 85 and C2 A0. The lead byte is checked too,
      // because "à" also ends in A0 (C3 A0) and must not be split.
      end -= 2;
    } else {
      break;
    }
  }
  return std::string(s.substr(0, end));
}

std::string DefaultUsageText(Command& cmd) {
  // Sections bring their own leading line breaks and the text ends in one newline, so a skipped
  // section leaves no gap.
  std::string out = "Usage:";
  if (cmd.Runnable()) out += "\n  " + cmd.UseLine();
  const bool has_subs = cmd.HasAvailableSubCommands();
  if (has_subs) out += "\n  " + cmd.CommandPath() + " [command]";
  if (!cmd.aliases.empty()) out += "\n\nAliases:\n  " + cmd.NameAndAliases();
  if (cmd.HasExample()) out += "\n\nExamples:\n" + cmd.example;
  if (has_subs) {
    // The command named "help" is listed even when it does not count as available, matching the
    // template's condition.
    auto listed = [](const Command& c) { return c.IsAvailableCommand() || c.Name() == "help"; };
    auto line = [](const Command& c) { return "\n  " + Rpad(c.Name(), c.NamePadding()) + " " + c.short_text; };
    if (cmd.Groups().empty()) {
      out += "\n\nAvailable Commands:";
      for (const auto& c : cmd.Commands()) {
        if (listed(*c)) out += line(*c);
      }
    } else {
      for (const Group& g : cmd.Groups()) {
        out += "\n\n" + g.title;
        for (const auto& c : cmd.Commands()) {
          if (c->group_id == g.id && listed(*c)) out += line(*c);
        }
      }
      if (!cmd.AllChildCommandsHaveGroup()) {
        out += "\n\nAdditional Commands:";
        for (const auto& c : cmd.Commands()) {
          if (c->group_id.empty() && listed(*c)) out += line(*c);
        }
      }
    }
  }
  if (cmd.HasAvailableLocalFlags()) {
    out += "\n\nFlags:\n" + TrimTrailingWhitespaces(cmd.LocalFlags().FlagUsages());
  }
  if (cmd.HasAvailableInheritedFlags()) {
    out += "\n\nGlobal Flags:\n" + TrimTrailingWhitespaces(cmd.InheritedFlags().FlagUsages());
  }
  if (cmd.HasHelpSubCommands()) {
    out += "\n\nAdditional help topics:";
    for (const auto& c : cmd.Commands()) {
      if (c->IsAdditionalHelpTopicCommand()) {
        out += "\n  " + Rpad(c->CommandPath(), c->CommandPathPadding()) + " " + c->short_text;
      }
    }
  }
  if (has_subs) {
    out += "\n\nUse \"" + cmd.CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

core::Result<std::string> DefaultHelpText(Command& cmd) {
  std::string out;
  // An empty long text falls back to the short one; if both are empty, the output starts straight
  // with the usage.
  const std::string& text = !cmd.long_text.empty() ? cmd.long_text : cmd.short_text;
  if (!text.empty()) out += TrimTrailingWhitespaces(text) + "\n\n";
  if (cmd.Runnable() || cmd.HasSubCommands()) {
    auto usage = cmd.UsageString();
    if (!usage) return usage;
    out += *usage;
  }
  return out;
}

std::string DefaultVersionText(const Command& cmd) {
  std::string out;
  std::string name = cmd.Name();
  if (!name.empty()) out += name + " ";
  out += "version " + cmd.version + "\n";
  return out;
}

core::Status RenderTemplate(std::string_view text, Command& cmd, std::string& out) {
  // A renderer gets the built-in texts as well, so the direct layouts below run only when none is
  // installed.
  if (auto renderer = GetTemplateRenderer()) return renderer->Render(text, cmd, out);
  // Compared by content, so a copy of a built-in template still matches.
  if (text == kDefaultUsageTemplate) {
    out = DefaultUsageText(cmd);
  } else if (text == kDefaultHelpTemplate) {
    auto help = DefaultHelpText(cmd);
    // A failure to build the usage text returns here with out unchanged.
    if (!help) return help.error();
    out = std::move(*help);
  } else if (text == kDefaultVersionTemplate) {
    out = DefaultVersionText(cmd);
  } else {
    return core::New("no template renderer is installed for a custom help template");
  }
  return {};
}

}  // namespace platform::cli
