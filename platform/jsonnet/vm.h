// The Jsonnet evaluator (libjsonnet's C interface, loaded on first use) as
// a value that owns one evaluator: external variables, top-level
// arguments, an import hook, and evaluation of a file or a program text
// into JSON text.
//
// Every import of an evaluated program goes through the hook, so that the
// caller decides which files a program may see.
//
//   VM vm;
//   vm.TlaCode("replicas", "3");
//   vm.SetImporter([&](auto base, auto rel) { return importer.Import(base, rel); });
//   auto json = vm.EvaluateFile("main.jsonnet");
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

struct JsonnetVm;

namespace platform::jsonnet {

namespace core = platform::core;
struct JsonnetApi;

// What an import found: the file's contents and the path it was found
// at (which becomes the base of the imports inside it).
struct Imported {
  std::string contents;
  std::string found_here;
};

// base: the importing file's directory, ending in "/" (empty for a
// program text); rel: the path as written in the import.
using Importer = std::function<core::Result<Imported>(std::string_view base, std::string_view rel)>;

class VM {
 public:
  VM();
  ~VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  void ExtVar(const std::string& name, const std::string& value);
  void ExtCode(const std::string& name, const std::string& code);
  void TlaVar(const std::string& name, const std::string& value);
  void TlaCode(const std::string& name, const std::string& code);
  void SetImporter(Importer importer);

  // The JSON text of the program's value; an evaluation error carries the
  // evaluator's own text (with its trace) as the message. The first
  // evaluation loads the library; a missing one is an error here.
  core::Result<std::string> EvaluateFile(const std::string& filename);
  core::Result<std::string> EvaluateSnippet(const std::string& filename, const std::string& snippet);

 private:
  struct Pending;
  core::Status Prepare();
  char* Dup(std::string_view text);
  static char* ImportCallback(void* ctx, const char* base, const char* rel, char** found_here, int* success);
  core::Result<std::string> Take(char* out, int error);

  const struct JsonnetApi* api_ = nullptr;
  JsonnetVm* vm_ = nullptr;
  std::vector<Pending> pending_;
  Importer importer_;
};

}  // namespace platform::jsonnet
