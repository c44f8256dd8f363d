// The env format: the variables a resource holds (a ConfigMap's data, a
// Secret's decoded data, a workload's literal container variables) as
// assignments for a shell to eval or source, or, given a file-name
// pattern, the raw value of each matching entry (to write a certificate to
// a file, say).
//
// Assignments are safe to evaluate whatever the resource holds: every name
// must be a plain variable name ([A-Za-z_][A-Za-z0-9_]*; another is an
// error naming it) and every value is single-quoted for the shell, so it
// reads back exactly and expands nothing. Values holding line breaks are
// left out.
//
//   eval "$(veltrane ... -o env)"          # bash, zsh, sh
//   veltrane ... -o env | source           # fish
#pragma once

#include <string>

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

  core::Status Write(const kyaml::Nodes& nodes) const;
};

}  // namespace tessold::writer
