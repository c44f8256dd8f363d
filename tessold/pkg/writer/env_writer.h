// The env format: the variables a resource holds (a ConfigMap's data, a
// Secret's decoded data, a workload's literal container variables) as
// assignments for a shell to eval or source, or, given a file-name
// pattern, the raw value of each matching entry (to write a certificate to
// a file, say).
//
// Assignments are safe to evaluate whatever the resource holds: only plain
// variable names ([A-Za-z_][A-Za-z0-9_]*) are written, and every value is
// single-quoted for the shell, so it reads back exactly and expands
// nothing. An entry that cannot be written so (a name with a dot or any
// other name a shell cannot take, a value with a line break or a NUL) is
// left out with one warning naming its key, or, when the entries are
// secrets, is an error naming the key and nothing is written: a script
// that sources the output must not run on without its secret.
//
//   eval "$(veltrane ... -o env)"          # bash, zsh, sh
//   veltrane ... -o env | source           # fish
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/environment.h"
#include "platform/kyaml/kio.h"
#include "platform/text/output.h"

namespace tessold::writer {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace text = platform::text;

struct EnvWriter {
  text::WriteFunc writer;
  // Write assignments that remove the variables.
  bool unset = false;
  // "fish", "none", or any POSIX shell's name; empty takes the base name
  // of SHELL in environment.
  std::string shell;
  // A label selector choosing the resources; empty chooses all.
  std::string selector;
  // When set, the raw values of the entries whose names match it.
  std::string file_pattern;
  // A comment line before each resource's assignments.
  bool comments = false;
  // The variables the writer reads (SHELL).
  core::Environment environment;
  // Entries that cannot be written faithfully are an error, not skipped.
  bool secrets = false;
  // Where the warnings of skipped entries go, one line each; null means
  // standard error.
  std::function<void(std::string_view)> warn;

  core::Status Write(const kyaml::Nodes& nodes) const;

 private:
  void Warn(std::string_view message) const;
};

}  // namespace tessold::writer
