/*
 * Builds two debugging commands as cli::Command objects whose run callbacks do the work. One
 * writes the function names and sources of the CLI's templates to the error stream, the other
 * turns input lines into messages of log events on the output stream. Both callbacks hold the CLI
 * by reference and read it when the command runs, so the CLI must outlive the commands.
 */
#include "pkg/command/debug_tools.h"

#include <iostream>

#include "platform/log/writer.h"
#include "ravenlog/leveled_log.h"

namespace veltrane::command {

namespace cli = platform::cli;
namespace core = platform::core;

namespace {

void DumpTemplates(const platform::tmpl::Template& root, std::ostream& err) {
  err << "---\nFunctions\n---\n";
  std::vector<std::string> names = root.FunctionNames();
  for (size_t i = 0; i < names.size(); ++i) err << (i ? ", " : "") << names[i];
  err << "\n\n";
  for (const platform::tmpl::Template& t : root.Templates()) {
    const platform::tmpl::Tree* tree = t.tree();
    err << "---\nName: " << t.Name() << "\n";
    // The tree can be null, and a template without one gets just its header. The extra line
    // appears only where the two names differ.
    if (tree && tree->ParseName() != t.Name()) err << "Parse Name: " << tree->ParseName() << "\n";
    err << "---\n";
    if (tree && tree->root) err << tree->root->String();
    err << "\n";
  }
}

// Lines as a line scanner with a 64 KiB buffer reads them: a line that does
// not fit ends the input.
constexpr size_t kMaxLine = 64 * 1024;

}  // namespace

std::unique_ptr<cli::Command> NewTemplatesCommand(CLI& cli) {
  auto cmd = std::make_unique<cli::Command>("templates");
  cmd->short_text = "View template sources";
  cmd->long_text = "Dump all of the CLI template sources.";
  cmd->run = [&cli](cli::Command& c, const std::vector<std::string>&) -> core::Status {
    DumpTemplates(cli.templates, c.ErrOrStderr());
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewFormatLogsCommand(CLI& cli, std::istream* in) {
  auto cmd = std::make_unique<cli::Command>("format-logs");
  cmd->aliases = {"fmt-log", "fmt-logs", "pretty-log"};
  cmd->short_text = "Format structured logs";
  cmd->long_text = "Apply formatting to structured JSON logs.";
  cmd->example =
      "  # Make controller logs pretty\n"
      "  kubectl logs -n veltrane-system -l control-plane=controller-manager -f | {{ .CommandPath }}";
  cmd->run = [&cli, in](cli::Command& c, const std::vector<std::string>&) -> core::Status {
    platform::log::Logger logger =
        ravenlog::NewLeveledLog(nullptr, platform::log::ToStream(c.OutOrStdout()), cli.environment);
    std::istream& input = in ? *in : std::cin;
    std::string line;
    for (;;) {
      line.clear();
      // One byte more than fits tells a line that is too long.
      int ch = 0;
      bool newline = false;
      while ((ch = input.get()) != std::char_traits<char>::eof()) {
        if (ch == '\n') {
          newline = true;
          break;
        }
        line.push_back(static_cast<char>(ch));
        // The carriage return counts too: 65535 bytes pass, while the 65536th drops the partial
        // line and ends the run with success.
        if (line.size() >= kMaxLine) return {};
      }
      // An empty line inside the input has newline set, so it is still logged, as an empty
      // message.
      if (!newline && line.empty()) return {};
      if (!line.empty() && line.back() == '\r') line.pop_back();
      logger.Log().Msg(line);
      // A last line without a newline is logged before the loop ends.
      if (!newline) return {};
    }
  };
  return cmd;
}

}  // namespace veltrane::command
