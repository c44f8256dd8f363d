// The start-up step: the one writer of process-wide state.
//
// A few things are shared by the whole process: the handlers of SIGINT
// and SIGTERM (installed first), the disposition of SIGPIPE, the command framework's settings and initialisers, the
// logging settings (time format, level names, the "log-level" variable, the level gate of the run mode, the global
// logger and the default logger of contexts, the conversion of token-endpoint errors to log fields), the
// request-identifier lookup of access records, the tracing logger of the
// resource library, the environment of the environment-variable registry,
// the image and chart defaults of the experiment tooling and the agent's
// metric definitions. Start sets them, once, before a command runs, and
// LogSetup installs the logger once the runner has parsed the command
// line; nothing else in the program writes them, and everything else only
// reads them.
//
// The environment is read once as well, by the entry point, and Start
// hands it to the invocation context: commands, and the libraries they
// call, take what they need of it from CLI.
#pragma once

#include "ambrell/pkg/command/runner.h"
#include "pkg/command/root.h"
#include "platform/core/environment.h"

namespace veltrane::command {

// Settles the process-wide settings, registers the initialisers and makes
// the program over env with its root alone: PrepareRun (root.h) builds
// what the command line names.
Program Start(platform::core::Environment env);

// The log set-up of every execution, which ExecuteMain runs as an
// initialiser: the process logger (ambrell::command::NewProcessLogger over
// the program's environment) becomes the global logger, the default
// logger of contexts and, in trace mode, the tracing logger of the
// resource library, so that its runs of child programs are logged.
ambrell::command::LogSetup LogSetup(const Program& program);

}  // namespace veltrane::command
