#include "pkg/command/root.h"

#include <cstdlib>
#include <filesystem>

#include "ambrell/pkg/command/user_agent.h"
#include "platform/http/transport.h"

namespace veltrane::command {

using platform::cli::Command;
using platform::core::Status;

std::string ResolveConfigPath(const std::string& name) {
  if (name.empty()) return "";
  namespace fs = std::filesystem;
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    return ec ? "" : p.lexically_normal().string();
  }
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') dir = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) dir = std::string(home) + "/.config";
  else return "";
  return dir + "/veltrane/" + name;
}

std::unique_ptr<Command> NewRootCommand(CLI& cli, RunMode mode) {
  auto root = std::make_unique<Command>("veltrane");
  root->short_text = "Rightsizing and load testing for Kubernetes, from the command line";
  root->long_text = "Command line interface for the Veltrane products.";
  root->persistent_pre_run = [&cli, mode](Command& cmd, const std::vector<std::string>&) -> Status {
    platform::core::Context ctx = cmd.Context();
    auto base = platform::http::DefaultTransport();
    auto chain = cli.NewTransport(ctx, base);
    chain = std::make_shared<ambrell::command::UserAgentTransport>(&cmd.Root(), chain);
    platform::http::SetDefaultTransport(chain);
    return cli.ProcessCredentials(ctx);
  };
  root->persistent_post_run = [](Command&, const std::vector<std::string>&) -> Status { return {}; };
  auto& flag = root->PersistentFlags().StringVar(&cli.config_file, "vlconfig", "", cli.config_file,
                                                 "configuration `file` to use");
  flag.def_value.clear();
  (void)root->MarkFlagFilename("vlconfig");
  const char* ci = std::getenv("CI");
  if (!(ci && std::string_view(ci) == "true")) flag.def_value = ResolveConfigPath(cli.config_file);
  return root;
}

Program New() {
  Program p;
  auto [cli, mode] = NewCLI();
  p.cli = std::move(cli);
  p.mode = mode;
  p.root = NewRootCommand(*p.cli, p.mode);
  // The groups "setup", "resources" and "product" join with their first
  // commands; help would show an empty heading for a group without any.
  p.root->Flags().sort_flags = false;
  p.root->PersistentFlags().sort_flags = false;
  ShowHidden(p.mode, *p.root);
  return p;
}

}  // namespace veltrane::command
