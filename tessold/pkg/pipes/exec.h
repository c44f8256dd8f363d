// A prepared process read as a resource stream, or fed one.
//
// ExecReader runs the process to its end and reads what it printed as YAML
// resources. ExecWriter streams the resources into the process's standard
// input document by document while another task waits for it, so that a
// long list is never rendered whole. Each serves one call; both write the
// trace record of the run.
#pragma once

#include "platform/core/context.h"
#include "platform/kyaml/kio.h"
#include "platform/proc/command.h"

namespace tessold::pipes {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace proc = platform::proc;

// A program with its arguments, directory, environment and streams, bound
// to a context; prepared, not started.
struct Process {
  core::Context context;
  proc::Command command;
  // Set when an argument was refused; the run then fails with it unstarted.
  core::Status refused;
};

class ExecReader final : public kyaml::ResourceReader {
 public:
  explicit ExecReader(Process process) : process_(std::move(process)) {}
  Process& process() { return process_; }

  // The resources printed on standard output, each with the index
  // annotations of its position. An error output the process was not given
  // is captured into the failure of a run that exits non-zero.
  core::Result<kyaml::Nodes> Read() override;

 private:
  Process process_;
};

class ExecWriter final : public kyaml::ResourceWriter {
 public:
  explicit ExecWriter(Process process) : process_(std::move(process)) {}
  Process& process() { return process_; }

  // Writes the list into the process's standard input as one YAML stream
  // (reader annotations removed) and waits for the process. The first
  // failure of either wins: the exit status (with the captured error
  // output), or a write the process stopped reading. Output the caller did
  // not direct elsewhere is discarded.
  core::Status Write(const kyaml::Nodes& nodes) override;

 private:
  Process process_;
};

}  // namespace tessold::pipes
