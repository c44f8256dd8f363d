// A command's file arguments read as resource streams, and its output flag
// turned into the writer of its result: to the command's output, or back
// into the files the resources were read from.
//
//   CommandIO io = FromCommand(cmd);
//   filters::Pipeline p{.inputs = CommandReaders(io, args), .outputs = CommandWriters(io, in_place)};
//
// The in-place writer rewrites only the files this command's readers read
// from local path arguments; a resource whose path annotation came from
// anywhere else (a checkout, a chart, a remote document) is treated as
// having none (the expansion drops the path annotations of remote
// content, so only paths of local reads reach the writer), and standard
// input is never rewritten. Each file is
// rendered in memory and replaced through a temporary file in its own
// folder and a rename, so a failure leaves every file whole.
#pragma once

#include <istream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/core/environment.h"
#include "platform/kyaml/kio.h"
#include "platform/kyaml/stream.h"
#include "platform/text/output.h"

namespace tessold::pipes {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;

// The annotations command writers remove: both path keys and the
// formatting note.
inline constexpr std::string_view kFormattingAnnotation = "config.kubernetes.io/formatting";
std::vector<std::string> CommandClearAnnotations();

// What the readers and writers of one command share.
struct CommandIO {
  // The command's input; null is the process's standard input.
  std::istream* input = nullptr;
  // The command's output; empty is the process's standard output.
  text::WriteFunc output;
  // The value of the command's output flag.
  std::string format;
  // Where relative paths and new files go; empty is the process's.
  std::string working_directory;
  // An optional cap on the nodes read.
  kyaml::NodeBudget* budget = nullptr;
  // What the output formats read of the environment (SHELL for env).
  core::Environment environment;
  // The files CommandReaders was given, as the path annotations name
  // them; the only files the in-place writer may rewrite. Shared by copies.
  std::shared_ptr<std::set<std::string, std::less<>>> local_files =
      std::make_shared<std::set<std::string, std::less<>>>();
};

// The command's output flag ("output"; none gives the default format),
// output stream and the invocation's environment.
CommandIO FromCommand(platform::cli::Command& command, core::Environment environment = {});

// One reader per argument, in order; "-" is the command's input (only the
// first "-" gives a reader). A file is opened at its reader's first read,
// so a missing file fails there, not here. Every node carries the path
// annotations of its argument.
std::vector<std::shared_ptr<kyaml::ResourceReader>> CommandReaders(const CommandIO& io,
                                                                   const std::vector<std::string>& arguments);

// The single writer of the command's result: its output in the format of
// the output flag, or, with overwrite, the in-place writer.
std::vector<std::shared_ptr<kyaml::ResourceWriter>> CommandWriters(const CommandIO& io, bool overwrite);

// The process's standard output, written through at once, failures
// ("write /dev/stdout: broken pipe") reported.
text::WriteFunc StandardOutput();

// The path annotation of standard input: "stdin" in the working directory.
std::string StdinPath(const CommandIO& io);

class OverwriteWriter final : public kyaml::ResourceWriter {
 public:
  explicit OverwriteWriter(CommandIO io) : io_(std::move(io)) {}
  std::string format;
  std::vector<std::string> clear_annotations;

  // Groups the resources by source file (resources without a local source
  // go to NAMESPACE/KIND_NAME.yaml under the working directory), renders
  // every file, then replaces them one by one; the first failure is
  // returned. A file holding a Secret is written 0600.
  core::Status Write(const kyaml::Nodes& nodes) override;

 private:
  CommandIO io_;
};

}  // namespace tessold::pipes
