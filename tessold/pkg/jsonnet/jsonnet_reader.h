// Evaluates a Jsonnet kind (a program file or a program text) and reads
// the JSON it yields as resource nodes: an array gives one node per
// element, an object that is a resource gives itself, and any other
// object is a map of named documents, one node per member with a head
// comment naming the member.
//
// Projects managed with the Jsonnet dependency bundler (a jsonnetfile.json
// in the working directory) get their packages put in place before the
// program runs, unless the package directory is already there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/environment.h"
#include "platform/jsonnet/file_importer.h"
#include "platform/jsonnet/vm.h"
#include "platform/kyaml/kio.h"
#include "tessold/pkg/api/kinds.h"

namespace tessold::jsonnet {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

class JsonnetReader final : public kyaml::ResourceReader {
 public:
  // The package directory the bundler must fill before evaluation; empty
  // for no bundler run.
  std::string jsonnet_bundler_package_home;
  platform::jsonnet::FileImporter file_importer;
  // Makes the evaluator with the kind's variables and arguments set.
  std::function<std::unique_ptr<platform::jsonnet::VM>()> make_vm;
  std::string filename;
  std::string snippet;
  // When set, every file the program reads (the program itself and every
  // import) must pass it; files that do not are invisible to the program.
  std::function<bool(const std::string& path)> allow_path;

  core::Result<kyaml::Nodes> Read() override;
  core::Result<platform::jsonnet::Imported> Import(std::string_view base, std::string_view rel);
};

// A reader prepared from the kind, the process's working directory as it
// is now and the JSONNET_PATH variable of env. The search order is
// the jpath entries as listed, then the bundler's package directory (when
// the working directory holds a jsonnetfile.json), then JSONNET_PATH.
std::shared_ptr<JsonnetReader> NewJsonnetReader(const api::Jsonnet& kind, const core::Environment& env = {});

// The evaluator's JSON output as nodes (the output rule above).
core::Result<kyaml::Nodes> ParseOutput(std::string_view json);

}  // namespace tessold::jsonnet
