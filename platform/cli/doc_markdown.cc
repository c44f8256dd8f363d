/*
 * Turns commands into Markdown pages for a stream, a directory of files or one combined stream.
 * All the entry points end in GenMarkdownCustom, which assembles a page in a string and sends SEE
 * ALSO targets through the caller's link function. File names and link targets both come from
 * Underscored, so a link passed through unchanged names the file the tree writer creates. The tree
 * writer handles children before their parent, while the single-page writer puts the parent first.
 */
#include "platform/cli/doc_markdown.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::cli {
namespace {

using core::Status;

// Applied to names with or without the suffix: "demo config view.md" becomes
// "demo_config_view.md".
std::string Underscored(std::string s) {
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

// The children listed under SEE ALSO, by name (the tree itself keeps its
// order).
std::vector<Command*> SeeAlsoChildren(const Command& cmd) {
  // The pointers stay owned by the tree, so the list is valid only while the command keeps its
  // children.
  std::vector<Command*> out;
  for (const auto& c : cmd.Commands()) {
    if (HasOwnPage(*c)) out.push_back(c.get());
  }
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

// Walks up to the root, so one switch there removes the footer from all pages below it.
bool AutoGenTagOff(const Command& cmd) {
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->disable_auto_gen_tag) return true;
  }
  return false;
}

// Replaces the file's content, and binary mode keeps line ends as they are. The flush makes a late
// write failure visible to the check after it.
Status WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return core::New("open " + path + ": cannot create file");
  f << text;
  f.flush();
  if (!f) return core::New("write " + path + ": write failed");
  return {};
}

}  // namespace

// Shared by the Markdown and manual page generators. In the demo tree it accepts "config", which
// has a runnable child, and rejects "environment", which has none.
bool HasOwnPage(const Command& cmd) { return cmd.IsAvailableCommand() && !cmd.IsAdditionalHelpTopicCommand(); }

std::string FooterDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%b-%Y", &tm);
  // The day is taken as a number because strftime's %d would pad it: "2-Jan-2006" rather than
  // "02-Jan-2006".
  return std::to_string(tm.tm_mday) + "-" + buf;
}

Status GenMarkdown(Command& cmd, std::ostream& out) {
  return GenMarkdownCustom(cmd, out, [](const std::string& s) { return s; });
}

Status GenMarkdownCustom(Command& cmd, std::ostream& out, const LinkHandler& link) {
  // This runs before flags and children are read, so the generated help entries are there to be
  // listed.
  cmd.InitDefaultHelpCmd();
  cmd.InitDefaultHelpFlag();
  std::string buf;
  const std::string name = cmd.CommandPath();
  buf += "## " + name + "\n\n";
  buf += cmd.short_text + "\n\n";
  if (!cmd.long_text.empty()) buf += "### Synopsis\n\n" + cmd.long_text + "\n\n";
  if (cmd.Runnable()) buf += "```\n" + cmd.UseLine() + "\n```\n\n";
  if (!cmd.example.empty()) buf += "### Examples\n\n```\n" + cmd.example + "\n```\n\n";
  FlagSet& local = cmd.LocalFlags();
  // The closing fence follows the flag text directly, so it relies on that text ending in a
  // newline.
  if (local.HasAvailableFlags()) buf += "### Options\n\n```\n" + local.FlagUsages() + "```\n\n";
  FlagSet& inherited = cmd.InheritedFlags();
  if (inherited.HasAvailableFlags()) {
    buf += "### Options inherited from parent commands\n\n```\n" + inherited.FlagUsages() + "```\n\n";
  }
  std::vector<Command*> children = SeeAlsoChildren(cmd);
  if (cmd.HasParent() || !children.empty()) {
    buf += "### SEE ALSO\n\n";
    if (const Command* parent = cmd.Parent()) {
      std::string pname = parent->CommandPath();
      // Only the target goes through the link function; the label keeps the path with its blanks,
      // as in [demo get](demo_get.md).
      buf += "* [" + pname + "](" + link(Underscored(pname + ".md")) + ")\t - " + parent->short_text + "\n";
    }
    for (const Command* child : children) {
      std::string cname = name + " " + child->Name();
      buf += "* [" + cname + "](" + link(Underscored(cname + ".md")) + ")\t - " + child->short_text + "\n";
    }
    buf += "\n";
  }
  if (!AutoGenTagOff(cmd)) buf += "###### Auto generated on " + FooterDate() + "\n";
  out << buf;
  if (!out) return core::New("writing the markdown page of " + name + " failed");
  return {};
}

// Supplies an empty prefix and leaves links as plain file names.
Status GenMarkdownTree(Command& cmd, const std::string& dir) {
  return GenMarkdownTreeCustom(
      cmd, dir, [](const std::string&) { return std::string(); }, [](const std::string& s) { return s; });
}

Status GenMarkdownTreeCustom(Command& cmd, const std::string& dir, const FilePrepender& prepend,
                             const LinkHandler& link) {
  for (const auto& c : cmd.Commands()) {
    if (!HasOwnPage(*c)) continue;
    if (Status err = GenMarkdownTreeCustom(*c, dir, prepend, link)) return err;
  }
  std::string path = (std::filesystem::path(dir) / (Underscored(cmd.CommandPath()) + ".md")).string();
  std::ostringstream page;
  // The prepender gets the full file path here, but only the page name in GenMarkdownSinglePage.
  // The file is not opened until the page is complete.
  page << prepend(path);
  if (Status err = GenMarkdownCustom(cmd, page, link)) return err;
  return WriteFile(path, page.str());
}

Status GenMarkdownSinglePage(Command& cmd, std::ostream& out, const FilePrepender& prepend, const LinkHandler& link) {
  // The prefix goes straight to the stream, so an error further on leaves the earlier pages
  // already written.
  out << prepend(Underscored(cmd.CommandPath()) + ".md");
  if (!out) return core::New("writing the markdown page of " + cmd.CommandPath() + " failed");
  if (Status err = GenMarkdownCustom(cmd, out, link)) return err;
  for (const auto& c : cmd.Commands()) {
    if (!HasOwnPage(*c)) continue;
    if (Status err = GenMarkdownSinglePage(*c, out, prepend, link)) return err;
  }
  return {};
}

}  // namespace platform::cli
