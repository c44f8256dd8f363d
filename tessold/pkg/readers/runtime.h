// The small runner through which readers start external programs (the
// kustomize, chart and cluster readers), and the reader over one prepared
// program's output.
//
// A failed run reads "%s %w: %s": the program's base name, the exit error
// (kept as the cause, so callers can find the child's exit status) and the
// child's error output, trimmed and without a leading "Error: ".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/kyaml/kio.h"
#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"

namespace tessold::readers {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace proc = platform::proc;

// Runs a prepared process in place of starting it; returns its standard output.
using Executor = std::function<core::Result<std::string>(const proc::Command&)>;

// Refuses a value that would reach a program as a positional argument but
// reads as an option ("-x", "--upload-pack=..."): "%s %q must not begin with \"-\"".
core::Status CheckPositional(std::string_view what, std::string_view value);

class Command final : public kyaml::ResourceReader {
 public:
  proc::Command process;
  Executor executor;
  kyaml::NodeBudget* budget = nullptr;

  // The standard output, or the run's failure in the form above.
  core::Result<std::string> Output() const;
  // The output as a resource stream: no reader annotations, aliases
  // replaced by copies, List items as separate nodes.
  core::Result<kyaml::Nodes> Read() override;
};

struct Runtime {
  // The program's path; empty means the given name on the search path.
  std::string bin;
  Executor executor;

  Command MakeCommand(std::string_view program) const;
};

}  // namespace tessold::readers
