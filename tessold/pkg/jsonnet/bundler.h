// Puts the packages of a Jsonnet dependency file (jsonnetfile.json) into
// a package directory before a program that imports them runs.
//
// Packages come only from git repositories (a shallow fetch of the locked
// or requested version, with git's hooks switched off) or from local
// directories (a link to them); other sources are refused. A lock file
// (jsonnetfile.lock.json) beside the dependency file pins versions and
// records a sum of each package's files; a fetched package whose sum
// differs from the recorded one is refused and nothing of it is kept. A
// missing lock file counts as an empty one. The lock file is never written.
//
// A package lands under its name (the repository's host and path, then its
// sub-directory, or the dependency's own "name" for a local source), with
// a short link of its last name element beside it when that is free, so
// that both import forms resolve.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/jsonnet/file_importer.h"

namespace tessold::jsonnet {

namespace core = platform::core;

struct Dependency {
  // Exactly one of the two sources.
  std::string git_remote;
  std::string git_subdir;
  std::string local_directory;
  std::string version;
  std::string name;
  std::string sum;

  // Where the package goes below the package directory.
  core::Result<std::string> PackageName() const;
  // The last element of the package name, for the short import form.
  std::string LegacyName() const;
  bool SameSource(const Dependency& other) const;
};

struct DependencyFile {
  std::vector<Dependency> dependencies;
  bool legacy_imports = true;
};

// Reads a dependency or lock file.
core::Result<DependencyFile> ParseDependencyFile(std::string_view json, std::string_view name);

// The sum recorded for a package: the standard base64 of the SHA-256 over
// every file below dir (lexical order, ".git" left out): its path relative
// to dir, a NUL, its contents (a link's target text), a NUL.
core::Result<std::string> DirectorySum(const std::string& dir);

// Finds jsonnetfile.json (and the lock file) through the importer (working
// directory first, then the search list) and fills package_home.
core::Status Ensure(platform::jsonnet::FileImporter& importer, const std::string& package_home);

}  // namespace tessold::jsonnet
