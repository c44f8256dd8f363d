// New: the invocation context and the processed command tree.
#include <cstdio>
#include <cstdlib>

#include "ambrell/pkg/command/environment.h"
#include "pkg/command/root.h"

namespace veltrane::command {

using platform::core::Status;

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
  if (Status st = ambrell::command::DescribeEnvironmentVariables(p.cli->templates); st) {
    std::fprintf(stderr, "Error: %s\n", st.Message().c_str());
    std::abort();
  }
  // Expert mode lists every variable; the others only the hidden ones set.
  ambrell::command::UnhideEnvironmentVariables(p.mode != RunMode::kExpert);
  return p;
}

}  // namespace veltrane::command
