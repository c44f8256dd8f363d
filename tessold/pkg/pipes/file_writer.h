// All resources as one YAML file, rendered in memory first so that a
// failed rendering leaves the file as it was, and written through a
// temporary file and a rename.
//
//   FileWriter w{.name = "out/patches.yaml", .options = {FileWriterMkdirAll(0755)}};
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/kyaml/kio.h"

namespace tessold::pipes {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// The settings a FileWriter's options change.
struct FileReadWriterOptions {
  // Set when the options are applied by a writer.
  bool writer = false;
  // 0 means the default (0666 less the process's file-creation mask).
  unsigned write_file_perm = 0;
  // 0 means no directories are made.
  unsigned mkdir_all_perm = 0;
};

using FileReadWriterOption = std::function<core::Status(FileReadWriterOptions&)>;

// Makes the file's missing parent directories with mode; only for writers
// ("mkdirAll requires a FileWriter" otherwise).
FileReadWriterOption FileWriterMkdirAll(unsigned mode);

struct FileWriter final : kyaml::ResourceWriter {
  std::string name;
  std::vector<FileReadWriterOption> options;

  FileWriter(std::string n, std::vector<FileReadWriterOption> o = {}) : name(std::move(n)), options(std::move(o)) {}
  core::Status Write(const kyaml::Nodes& nodes) override;
};

// 0666 less the process's file-creation mask: the mode open(2) would give
// a new file.
unsigned DefaultFileMode();

}  // namespace tessold::pipes
