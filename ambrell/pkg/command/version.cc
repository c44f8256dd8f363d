/*
 * Builds the version command and adds it to a root that has none. The command prints nothing
 * itself: it chooses a version template by the output flag, stores it on the root and runs the
 * root again with "--version". The templates take the version from the root and the commit and
 * date from the annotations that ConfigureRoot wrote.
 */
#include "ambrell/pkg/command/version.h"

#include "platform/template/template.h"

namespace ambrell::command {

using platform::cli::Command;
using platform::core::Status;

namespace {

constexpr std::string_view kJsonTemplate =
    R"({"version":"{{ .Version }}","buildCommit":"{{ .Annotations.BuildCommit }}","buildDate":"{{ .Annotations.BuildDate }}"})"
    "\n";
constexpr std::string_view kYamlTemplate =
    "version: '{{ .Version }}'\nbuildCommit: '{{ .Annotations.BuildCommit }}'\nbuildDate: '{{ .Annotations.BuildDate "
    "}}'\n";

}  // namespace

std::unique_ptr<Command> NewVersionCommand() {
  auto cmd = std::make_unique<Command>("version");
  cmd->short_text = "Show the version information";
  cmd->long_text = "Display the full version information for the application.";
  // The part of the key after the dot is the format's name as typed after "-o"; the run function
  // looks it up that way.
  cmd->annotations["versionTemplate.json"] = std::string(kJsonTemplate);
  cmd->annotations["versionTemplate.yaml"] = std::string(kYamlTemplate);
  // Shared because the flags write through raw pointers while the run function reads later; its
  // captures keep both strings alive.
  auto output = std::make_shared<std::string>();
  auto tmpl = std::make_shared<std::string>();
  cmd->Flags().sort_flags = false;
  cmd->Flags().StringVar(output.get(), "output", "o", "", "output `format`");
  cmd->Flags().StringVar(tmpl.get(), "template", "", "", "template string to use for '-o `go-template`'");
  cmd->run = [output, tmpl](Command& c, const std::vector<std::string>&) -> Status {
    Command& root = c.Root();
    // Without "-o" the key ends at the dot and matches nothing, so the later branches are passed
    // over and the root's current template stays in force.
    auto it = c.annotations.find("versionTemplate." + *output);
    if (it != c.annotations.end() && !it->second.empty()) {
      root.SetVersionTemplate(it->second);
    } else if (*output == "go-template") {
      if (!tmpl->empty()) {
        // Checked here so that a bad template fails the command with its
        // own error rather than inside the nested run.
        platform::tmpl::Template check("version");
        if (Status err = check.Parse(*tmpl)) return err;
      }
      // An empty text selects the default form.
      root.SetVersionTemplate(*tmpl);
    } else if (!output->empty()) {
      return platform::core::New("unknown format: " + *output);
    }
    // Replaces the arguments of the run in progress, so that the nested one does not enter this
    // command again.
    root.SetArgs({"--version"});
    return root.Execute();
  };
  return cmd;
}

void AddVersionCommand(Command& root) {
  for (const auto& child : root.Commands())
    if (child->Name() == "version" || child->HasAlias("version")) return;
  root.AddCommand(NewVersionCommand());
}

}  // namespace ambrell::command
