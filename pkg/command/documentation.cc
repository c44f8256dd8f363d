#include "pkg/command/documentation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cli/doc_man.h"
#include "platform/cli/doc_yaml.h"
#include "platform/core/file.h"
#include "platform/core/format.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::cli::FilePrepender;
using platform::cli::LinkHandler;
using platform::core::Status;

namespace {

std::string PageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '_');
  return name + ".md";
}

std::string Unchanged(const std::string& link) { return link; }

std::string MarkdownPrepender(const std::string& name) {
  return name.find('_') == std::string::npos ? std::string() : std::string("\n");
}

std::string HugoPrepender(const std::string& name) {
  if (name.find('_') != std::string::npos) return "";
  return "---\ntitle: Reference\nweight: 100\nhide_readingtime: true\n\n# This is auto-generated, DO NOT EDIT\n---\n";
}

std::string HugoLink(const std::string& link) { return "{{< relref \"" + link + "\" >}}"; }

std::string YamlPrepender(const std::string&) { return "---\n"; }

Status Written(const std::ostream& out, const Command& cmd) {
  if (!out) return platform::core::New("writing the documentation of " + cmd.CommandPath() + " failed");
  return {};
}

Status GenerateInto(Command& root, std::ostream& out, const std::string& dir, const std::string& format) {
  if (format == "markdown" || format == "md") {
    if (dir.empty()) return GenMarkdownSinglePageCustom(root, out, MarkdownPrepender, Unchanged);
    return platform::cli::GenMarkdownTreeCustom(root, dir, MarkdownPrepender, Unchanged);
  }
  if (format == "hugo") {
    if (dir.empty()) return GenMarkdownSinglePageCustom(root, out, HugoPrepender, HugoLink);
    const std::string path = (std::filesystem::path(dir) / "reference.md").string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return platform::core::New("open " + path + ": cannot create file");
    return GenMarkdownSinglePageCustom(root, file, HugoPrepender, HugoLink);
  }
  if (format == "yaml") {
    if (dir.empty()) return GenYamlSinglePageCustom(root, out, YamlPrepender, Unchanged);
    return platform::cli::GenYamlTreeCustom(root, dir, YamlPrepender, Unchanged);
  }
  if (format == "man") {
    platform::cli::ManHeader header;
    for (char c : root.Name()) header.title += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    header.section = "1";
    if (dir.empty()) return platform::cli::GenMan(root, header, out);
    return platform::cli::GenManTree(root, header, dir);
  }
  return platform::core::Errorf("unknown format %q", format);
}

}  // namespace

Status GenMarkdownSinglePageCustom(Command& cmd, std::ostream& out, const FilePrepender& prepend,
                                   const LinkHandler& link) {
  out << prepend(PageName(cmd));
  if (Status err = Written(out, cmd)) return err;
  // Links name sibling pages ("root_sub.md"); on one page they become the
  // anchors of the headings ("#root-sub").
  LinkHandler anchor = [&link](const std::string& page) {
    std::string name = page;
    if (name.ends_with(".md")) name.resize(name.size() - 3);
    std::replace(name.begin(), name.end(), '_', '-');
    return link("#" + name);
  };
  if (Status err = platform::cli::GenMarkdownCustom(cmd, out, anchor)) return err;
  if (Status err = Written(out, cmd)) return err;
  for (const auto& child : cmd.Commands()) {
    if (!platform::cli::HasOwnPage(*child)) continue;
    if (Status err = GenMarkdownSinglePageCustom(*child, out, prepend, link)) return err;
  }
  return {};
}

Status GenYamlSinglePageCustom(Command& cmd, std::ostream& out, const FilePrepender& prepend, const LinkHandler& link) {
  out << prepend(PageName(cmd));
  if (Status err = Written(out, cmd)) return err;
  if (Status err = platform::cli::GenYamlCustom(cmd, out, link)) return err;
  if (Status err = Written(out, cmd)) return err;
  for (const auto& child : cmd.Commands()) {
    if (!platform::cli::HasOwnPage(*child)) continue;
    if (Status err = GenYamlSinglePageCustom(*child, out, prepend, link)) return err;
  }
  return {};
}

std::unique_ptr<Command> NewDocumentationCommand() {
  struct Options {
    std::string directory;
    std::string output = "markdown";
  };
  auto opts = std::make_shared<Options>();
  auto cmd = std::make_unique<Command>("documentation");
  cmd->aliases = {"docs"};
  cmd->short_text = "Generate documentation";
  cmd->hidden = true;
  auto& flags = cmd->Flags();
  flags.StringVar(&opts->directory, "directory", "d", "", "`dir`ectory where documentation is written");
  flags.StringVar(&opts->output, "output", "o", opts->output, "documentation `format`; one of: markdown|hugo|yaml|man");
  (void)cmd->MarkFlagDirname("directory");
  cmd->run = [opts](Command& c, const std::vector<std::string>&) -> Status {
    if (!opts->directory.empty()) {
      // 0777 before the file-creation mask, as the pages' readers expect.
      if (Status err = platform::core::MakeDirectories(opts->directory, 0777)) return err;
    }
    return GenerateInto(c.Root(), c.OutOrStdout(), opts->directory, opts->output);
  };
  return cmd;
}

}  // namespace veltrane::command
