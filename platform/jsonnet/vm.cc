#include "platform/jsonnet/vm.h"

#include <cstring>

#include "platform/jsonnet/file_importer.h"

extern "C" {
#include <libjsonnet.h>
}

namespace platform::jsonnet {

namespace {

// A copy of text in memory the evaluator owns (it frees what callbacks return).
char* Dup(JsonnetVm* vm, std::string_view text) {
  char* buf = jsonnet_realloc(vm, nullptr, text.size() + 1);
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return buf;
}

}  // namespace

VM::VM() : vm_(jsonnet_make()) {}

VM::~VM() { jsonnet_destroy(vm_); }

void VM::ExtVar(const std::string& name, const std::string& value) {
  jsonnet_ext_var(vm_, name.c_str(), value.c_str());
}
void VM::ExtCode(const std::string& name, const std::string& code) {
  jsonnet_ext_code(vm_, name.c_str(), code.c_str());
}
void VM::TlaVar(const std::string& name, const std::string& value) {
  jsonnet_tla_var(vm_, name.c_str(), value.c_str());
}
void VM::TlaCode(const std::string& name, const std::string& code) {
  jsonnet_tla_code(vm_, name.c_str(), code.c_str());
}

void VM::SetImporter(Importer importer) {
  importer_ = std::move(importer);
  jsonnet_import_callback(vm_, &VM::ImportCallback, this);
}

char* VM::ImportCallback(void* ctx, const char* base, const char* rel, char** found_here, int* success) {
  auto* self = static_cast<VM*>(ctx);
  auto got = self->importer_(base ? base : "", rel ? rel : "");
  if (!got) {
    *success = 0;
    // The evaluator names the import itself ("couldn't open import ...: ").
    if (core::As<ImportNotFoundError>(got.error()) != nullptr) {
      return Dup(self->vm_, "no match locally or in the Jsonnet library paths");
    }
    return Dup(self->vm_, got.error().Message());
  }
  // The evaluator's strings end at the first NUL: a file holding one
  // would be cut short without a word, so it is refused instead.
  if (got->contents.find('\0') != std::string::npos) {
    *success = 0;
    return Dup(self->vm_, "import " + got->found_here + " holds a NUL byte");
  }
  *success = 1;
  *found_here = Dup(self->vm_, got->found_here);
  return Dup(self->vm_, got->contents);
}

core::Result<std::string> VM::Take(char* out, int error) {
  std::string text = out ? out : "";
  if (out) jsonnet_realloc(vm_, out, 0);
  if (error) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return core::Fail(std::move(text));
  }
  return text;
}

core::Result<std::string> VM::EvaluateFile(const std::string& filename) {
  int error = 0;
  char* out = jsonnet_evaluate_file(vm_, filename.c_str(), &error);
  return Take(out, error);
}

core::Result<std::string> VM::EvaluateSnippet(const std::string& filename, const std::string& snippet) {
  if (snippet.find('\0') != std::string::npos) return core::Fail("program text holds a NUL byte");
  int error = 0;
  char* out = jsonnet_evaluate_snippet(vm_, filename.c_str(), snippet.c_str(), &error);
  return Take(out, error);
}

}  // namespace platform::jsonnet
