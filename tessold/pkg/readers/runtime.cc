/*
 * Turns a run of an external program into resource nodes: MakeCommand picks the program, and Read
 * parses what Output returns, which comes from the executor if one is set and from a real process
 * otherwise.
 */
#include "tessold/pkg/readers/runtime.h"

#include <fmt/format.h>

#include "platform/core/quote.h"
#include "platform/core/strings.h"
#include "platform/url/path.h"
#include "tessold/pkg/tracing/exec.h"

namespace tessold::readers {

core::Status CheckPositional(std::string_view what, std::string_view value) {
  if (!value.starts_with('-')) return {};
  return core::New(fmt::format("{} {} must not begin with \"-\"", what, core::Quote(value)));
}

Command Runtime::MakeCommand(std::string_view program) const {
  Command cmd;
  cmd.process.program = bin.empty() ? std::string(program) : bin;
  cmd.executor = executor;
  return cmd;
}

core::Result<std::string> Command::Output() const {
  if (executor) return executor(process);
  // Output is const, so the capture settings go on a copy. Error output is captured too, because a
  // failure's message quotes it.
  proc::Command cmd = process;
  cmd.output = proc::Sink::Capture();
  cmd.error_output = proc::Sink::Capture();
  proc::RunResult run = tracing::Exec(core::Background(), cmd);
  if (!run.err) return std::move(run.output);
  return core::Fail(tracing::RunError(cmd, run));
}

core::Result<kyaml::Nodes> Command::Read() {
  auto out = Output();
  if (!out) return core::Fail(out.error());
  return kyaml::ReadStream(*out, {.index_annotations = false, .expand_aliases = true, .budget = budget});
}

}  // namespace tessold::readers
