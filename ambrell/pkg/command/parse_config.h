// The configuration loader as a pre-run step of the root command.
//
//   auto load = ParseConfigE(cli);             // registers cli's variables now
//   root->persistent_pre_run = [load](Command& cmd, const auto& args) {
//     if (Status st = load(cmd, args); st) return st;
//     ...
//   };
#pragma once

#include <vector>

#include "ambrell/pkg/command/environment.h"
#include "ambrell/pkg/config/parse.h"
#include "platform/cli/command.h"
#include "platform/value/record.h"

namespace ambrell::command {

// Registers the variables the record's field tags name, unless the options
// leave the environment out, and returns the step that loads the record
// when a command runs: it lets "help", "version" and "completion" run on a
// failed load after an "Error:" line, takes the software info from the
// root command (name, version, "BuildCommit" annotation) and runs
// ParseConfig. The record must outlive the step. (The program's transport
// chain, User-Agent layer included, belongs to its invocation context.)
platform::cli::RunFunc ParseConfigE(void* record, const value::RecordType& type,
                                    std::vector<config::Option> options = {});

template <value::HostRecord T>
platform::cli::RunFunc ParseConfigE(T& record, std::vector<config::Option> options = {}) {
  return ParseConfigE(&record, value::Describe<T>(), std::move(options));
}

}  // namespace ambrell::command
