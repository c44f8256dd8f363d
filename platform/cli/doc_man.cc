/*
 * Renders commands as troff manual pages, one at a time or as a tree of files. GenMan fills in the
 * header defaults, builds the whole page in a string and only then writes it to the stream;
 * GenManTree visits the children first and stores each page under the command's dashed path.
 * Command text goes through TroffEscape before font changes and requests are added around it,
 * since escaping afterwards would destroy that markup. HasOwnPage decides both which children get
 * files and which are listed under SEE ALSO, so the two agree.
 */
#include "platform/cli/doc_man.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cli/doc_markdown.h"
#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"

namespace platform::cli {
namespace {

using core::Status;

// Page titles, file names and SEE ALSO entries are built from this form, so they have to change
// together: "demo config view" becomes "demo-config-view".
std::string Dashed(std::string s) {
  std::replace(s.begin(), s.end(), ' ', '-');
  return s;
}

std::string Upper(std::string s) { return core::ToUpperAscii(s); }

// A string for a quoted .TH argument.
std::string HeaderField(std::string_view s) {
  // A double quote would end the quoted argument, so it is written as troff's named character
  // \(dq. This happens after TroffEscape, which would otherwise turn the added backslash into \e.
  std::string out;
  for (char c : TroffEscape(s)) {
    if (c == '"')
      out += "\\(dq";
    else
      out.push_back(c);
  }
  return "\"" + out + "\"";
}

// Usage text with its back-quoted value names in italics, as help shows
// them without the quotes.
std::string UsageText(std::string_view usage) {
  // Escaping comes first because the font changes added below contain backslashes of their own.
  std::string escaped = TroffEscape(usage);
  std::string out;
  size_t i = 0;
  while (i < escaped.size()) {
    size_t open = escaped.find('`', i);
    size_t close = open == std::string::npos ? std::string::npos : escaped.find('`', open + 1);
    // Without a complete pair of back quotes the rest is copied unchanged, so a lone quote stays
    // visible. A pair is replaced: "output `format`" becomes "output \fIformat\fR".
    if (close == std::string::npos) {
      out.append(escaped, i);
      break;
    }
    out.append(escaped, i, open - i);
    out += "\\fI" + escaped.substr(open + 1, close - open - 1) + "\\fR";
    i = close + 1;
  }
  return out;
}

// A line of filled text (already escaped) broken at blanks into input
// lines of at most 80 bytes where it can be: troff fills them back into
// one paragraph, and the formatters' style checks ask for short lines.
std::string Wrapped(std::string_view line) {
  constexpr size_t kWidth = 80;
  std::string out;
  while (line.size() > kWidth) {
    // The search includes index 80, so a blank right after 80 bytes still allows a full line.
    size_t blank = line.rfind(' ', kWidth);
    // If no blank is in reach, or only one at the very front, which would produce an empty line,
    // the next blank further on is used. A word longer than the width therefore stays whole, and
    // the loop stops when no blank is left.
    if (blank == std::string_view::npos || blank == 0) blank = line.find(' ', kWidth);
    if (blank == std::string_view::npos) break;
    out.append(line.substr(0, blank));
    out += '\n';
    line.remove_prefix(blank + 1);
    // A continuation line must not read as a request.
    if (!line.empty() && (line.front() == '.' || line.front() == '\'')) out += "\\&";
  }
  out.append(line);
  return out;
}

// Appends one entry for each flag that is neither deprecated nor hidden: the names in bold with
// the default value, then the indented usage text. A deprecated shorthand is dropped while the
// long name stays.
void PrintFlags(std::string& buf, FlagSet& flags) {
  bool first = true;
  flags.VisitAll([&](Flag& f) {
    if (!f.deprecated.empty() || f.hidden) return;
    // A section heading starts a paragraph already.
    if (!first) buf += ".PP\n";
    // Cleared only after the skip above, so hidden flags at the front do not lead to a stray .PP
    // under the heading.
    first = false;
    if (!f.shorthand.empty() && f.shorthand_deprecated.empty()) {
      buf += "\\fB-" + TroffEscape(f.shorthand) + "\\fP, \\fB--" + TroffEscape(f.name) + "\\fP";
    } else {
      buf += "\\fB--" + TroffEscape(f.name) + "\\fP";
    }
    // Only string defaults are quoted, giving ="table" but =10. Quoting comes before escaping so
    // that backslashes added by the quoting are escaped too.
    std::string def = f.value->Type() == "string" ? core::Quote(f.def_value) : f.def_value;
    std::string value = "=" + TroffEscape(def);
    if (!f.no_opt_def_val.empty()) value = "[" + value + "]";
    buf += value + "\n.RS\n" + Wrapped(UsageText(f.usage)) + "\n.RE\n\n";
  });
}

// Formats in the local time zone. The result must fit in 64 bytes with its terminator, because
// strftime leaves the buffer unspecified when it does not.
std::string FormatDate(std::chrono::system_clock::time_point t, const char* format) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A switch on any ancestor counts, so setting it on the root turns the HISTORY section off for the
// whole tree.
bool AutoGenTagOff(const Command& cmd) {
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->disable_auto_gen_tag) return true;
  }
  return false;
}

// Description text for the page: lines indented by a tab or a blank (a
// shell example, a list of variables) keep their layout in no-fill blocks,
// where tabs are legitimate; the rest is filled as troff does.
std::string DescriptionText(std::string_view text) {
  std::string out;
  bool verbatim = false;
  size_t start = 0;
  // The comparison admits start == size, so text ending in a newline gets one more, empty line,
  // which also closes an open no-fill block.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // An empty line counts as not indented, so a blank line between two indented ones ends the
    // block and the next one opens another.
    const bool indented = !line.empty() && (line.front() == '\t' || line.front() == ' ');
    if (indented && !verbatim) out += ".nf\n";
    if (!indented && verbatim) out += ".fi\n";
    verbatim = indented;
    // Indented lines are never wrapped, because in no-fill mode the break would be visible.
    out += indented ? TroffEscape(line) : Wrapped(TroffEscape(line));
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  // The last line gets no newline in the loop, so one is added here to put .fi at the start of a
  // line, where troff recognises it.
  if (verbatim) out += "\n.fi";
  return out;
}

// Works on a copy, so GenManTree can pass the same header on for each command: an empty title
// becomes that command's own path, such as "DEMO-GET", whereas a title that is set appears on
// every page.
ManHeader Filled(const Command& cmd, const ManHeader& header) {
  ManHeader h = header;
  if (h.title.empty()) h.title = Upper(Dashed(cmd.CommandPath()));
  if (h.section.empty()) h.section = "1";
  if (!h.date) h.date = std::chrono::system_clock::now();
  return h;
}

}  // namespace

std::string TroffEscape(std::string_view text) {
  std::string out;
  // The text is taken to begin a line, and each newline sets the flag again for the following
  // character. The guard \& prints nothing and has no width.
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\')
      out += "\\e";
    else
      out.push_back(c);
  }
  return out;
}

Status GenMan(Command& cmd, const ManHeader& header_in, std::ostream& out) {
  // Help has to be set up before the flags and children are read below, or --help would be missing
  // from the options.
  cmd.InitDefaultHelpCmd();
  cmd.InitDefaultHelpFlag();
  ManHeader h = Filled(cmd, header_in);
  std::string buf = ".nh\n.TH " + HeaderField(h.title) + " " + HeaderField(h.section) + " " +
                    HeaderField(FormatDate(*h.date, "%Y-%m-%d")) + " " + HeaderField(h.source) + " " +
                    HeaderField(h.manual) + "\n\n";
  buf +=
      ".SH NAME\n" + Wrapped(TroffEscape(Dashed(cmd.CommandPath())) + " \\- " + TroffEscape(cmd.short_text)) + "\n\n";
  buf += ".SH SYNOPSIS\n\\fB" + TroffEscape(cmd.UseLine()) + "\\fP\n\n";
  std::string description = cmd.long_text.empty() ? cmd.short_text : cmd.long_text;
  buf += ".SH DESCRIPTION\n" + DescriptionText(description) + "\n\n";
  FlagSet& local = cmd.LocalFlags();
  if (local.HasAvailableFlags()) {
    buf += ".SH OPTIONS\n";
    PrintFlags(buf, local);
  }
  FlagSet& inherited = cmd.InheritedFlags();
  if (inherited.HasAvailableFlags()) {
    buf += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n";
    PrintFlags(buf, inherited);
  }
  if (!cmd.example.empty()) {
    buf += ".SH EXAMPLE\n.RS\n.nf\n" + TroffEscape(cmd.example) + "\n.fi\n.RE\n\n";
  }
  std::vector<std::string> see_also;
  if (const Command* parent = cmd.Parent()) {
    see_also.push_back("\\fB" + TroffEscape(Dashed(parent->CommandPath())) + "(" + h.section + ")\\fP");
  }
  // The pointers are sorted rather than the commands, so the tree keeps its own order.
  std::vector<const Command*> children;
  for (const auto& c : cmd.Commands()) {
    if (HasOwnPage(*c)) children.push_back(c.get());
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  for (const Command* c : children) {
    see_also.push_back("\\fB" + TroffEscape(Dashed(cmd.CommandPath() + " " + c->Name())) + "(" + h.section + ")\\fP");
  }
  if (!see_also.empty()) {
    buf += ".SH SEE ALSO\n";
    for (size_t i = 0; i < see_also.size(); ++i) buf += (i ? ", " : "") + see_also[i];
    buf += "\n\n";
  }
  if (!AutoGenTagOff(cmd)) {
    buf += ".SH HISTORY\n" + FormatDate(*h.date, "%Y-%m-%d") + " Auto generated\n";
  }
  out << buf;
  if (!out) return core::New("writing the manual page of " + cmd.CommandPath() + " failed");
  return {};
}

// Stops at the first error, and pages already written stay in place. The directory must exist,
// since opening a file does not create it.
Status GenManTree(Command& cmd, const ManHeader& header, const std::string& dir) {
  for (const auto& c : cmd.Commands()) {
    if (!HasOwnPage(*c)) continue;
    if (Status err = GenManTree(*c, header, dir)) return err;
  }
  // GenMan fills the default into its own copy of the header, so it is repeated here to make the
  // file suffix match the section in .TH.
  std::string section = header.section.empty() ? "1" : header.section;
  std::string path = (std::filesystem::path(dir) / (Dashed(cmd.CommandPath()) + "." + section)).string();
  // The page is rendered in memory first, so a failure there leaves an existing file untouched.
  std::ostringstream page;
  if (Status err = GenMan(cmd, header, page)) return err;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return core::New("open " + path + ": cannot create file");
  f << page.str();
  // Flushing before the check reveals write errors such as a full disk; the destructor would drop
  // them silently.
  f.flush();
  if (!f) return core::New("write " + path + ": write failed");
  return {};
}

}  // namespace platform::cli
