#include "tessold/pkg/pipes/exec.h"

#include <mutex>

#include "platform/kyaml/stream.h"
#include "tessold/pkg/tracing/exec.h"
#include "tessold/pkg/writer/yaml_writer.h"

namespace tessold::pipes {

core::Result<kyaml::Nodes> ExecReader::Read() {
  if (process_.refused) return core::Fail(process_.refused);
  proc::Command cmd = process_.command;
  cmd.output = proc::Sink::Capture();
  proc::RunResult run = tracing::Exec(process_.context, cmd);
  if (run.err) return core::Fail(tracing::RunError(cmd, run));
  return kyaml::ReadStream(run.output);
}

core::Status ExecWriter::Write(const kyaml::Nodes& nodes) {
  if (process_.refused) return process_.refused;
  proc::Command cmd = process_.command;
  if (cmd.output.kind == proc::Sink::Kind::kCapture) cmd.output = proc::Sink::Discard();
  // The failure of the streaming task, kept apart: the runner does not count
  // a broken pipe against the run, but a patch that stopped reading its
  // input has not patched everything.
  std::mutex mu;
  core::Status write_err;
  cmd.input = proc::Input::FromWriter([&](const core::Context&, proc::InputWriter& in) -> core::Error {
    writer::YAMLWriter yaml{
        .writer = [&in](std::string_view s) { return in.Write(s); },
        .clear_annotations = {std::string(kyaml::kPathAnnotation), std::string(kyaml::kLegacyPathAnnotation)}};
    core::Status err = yaml.Write(nodes);
    std::lock_guard lock(mu);
    write_err = err;
    return err;
  });
  proc::RunResult run = tracing::Exec(process_.context, cmd);
  if (run.err) return tracing::RunError(cmd, run);
  std::lock_guard lock(mu);
  return write_err;
}

}  // namespace tessold::pipes
