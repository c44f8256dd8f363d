#include "ambrell/pkg/command/parse_config.h"

#include <memory>
#include <ostream>
#include <string>

#include "ambrell/pkg/command/runner.h"

namespace ambrell::command {

using platform::cli::Command;
using platform::core::Status;

platform::cli::RunFunc ParseConfigE(void* record, const value::RecordType& type, std::vector<config::Option> options) {
  // Registered while the tree is built, so that the root help lists them.
  if (!config::MakeParser(options).SkipEnvParse) Environment().Add(type);
  return [record, &type, options = std::move(options)](Command& cmd, const std::vector<std::string>&) -> Status {
    Command& root = cmd.Root();
    std::vector<config::Option> opts = options;
    const std::string name = cmd.Name();
    if (name == "help" || name == "version" || name == "completion") {
      // These still run on a configuration that does not load, so the user
      // can read about the program that reports it.
      opts.push_back(config::WithErrorHandler([&cmd](platform::core::Error err) -> platform::core::Error {
        cmd.ErrOrStderr() << "Error: " << err.Message() << "\n";
        return {};
      }));
    }
    auto commit = root.annotations.find(std::string(kBuildCommit));
    opts.push_back(
        config::WithSoftwareInfo(root.Name(), root.version, commit == root.annotations.end() ? "" : commit->second));
    return config::ParseConfig(record, type, opts);
  };
}

}  // namespace ambrell::command
