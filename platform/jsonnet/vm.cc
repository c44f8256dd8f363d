/*
 * Owns one libjsonnet evaluator and moves strings across its C interface. Parameters queue up in
 * pending_ until the first evaluation, when Prepare loads the library, makes the evaluator, and
 * hands over the queue and the import hook. They therefore have to be set before that evaluation.
 * While a program runs, the evaluator calls back into ImportCallback, which answers with buffers
 * made by Dup; the final buffer goes through Take, which turns it into a result.
 */
#include "platform/jsonnet/vm.h"

#include <cstring>

#include "platform/core/strings.h"
#include "platform/jsonnet/file_importer.h"
#include "platform/jsonnet/jsonnet_api.h"

namespace platform::jsonnet {

// Parameters wait until the evaluator exists, so that making a VM never
// loads the library; the first evaluation does.
struct VM::Pending {
  enum Kind { kExtVar, kExtCode, kTlaVar, kTlaCode } kind;
  std::string name, value;
};

VM::VM() = default;

VM::~VM() {
  // Prepare sets api_ before vm_, so a non-null vm_ implies a usable api_.
  if (vm_ != nullptr) api_->destroy(vm_);
}

void VM::ExtVar(const std::string& name, const std::string& value) {
  pending_.push_back({Pending::kExtVar, name, value});
}
void VM::ExtCode(const std::string& name, const std::string& code) {
  pending_.push_back({Pending::kExtCode, name, code});
}
void VM::TlaVar(const std::string& name, const std::string& value) {
  pending_.push_back({Pending::kTlaVar, name, value});
}
void VM::TlaCode(const std::string& name, const std::string& code) {
  pending_.push_back({Pending::kTlaCode, name, code});
}

void VM::SetImporter(Importer importer) { importer_ = std::move(importer); }

core::Status VM::Prepare() {
  if (vm_ != nullptr) return {};
  auto api = LoadJsonnet();
  // vm_ is still null after a failed load, so the next evaluation asks for the library again.
  if (!api) return api.error();
  api_ = *api;
  vm_ = api_->make();
  for (const Pending& p : pending_) {
    // The evaluator's strings end at the first NUL: a value holding one
    // would be cut short without a word, so it is refused instead.
    if (p.value.find('\0') != std::string::npos || p.name.find('\0') != std::string::npos) {
      return core::New("parameter " + p.name + " holds a NUL byte");
    }
    switch (p.kind) {
      case Pending::kExtVar: api_->ext_var(vm_, p.name.c_str(), p.value.c_str()); break;
      case Pending::kExtCode: api_->ext_code(vm_, p.name.c_str(), p.value.c_str()); break;
      case Pending::kTlaVar: api_->tla_var(vm_, p.name.c_str(), p.value.c_str()); break;
      case Pending::kTlaCode: api_->tla_code(vm_, p.name.c_str(), p.value.c_str()); break;
    }
  }
  pending_.clear();
  // The evaluator keeps this as the callback's context, which is why a VM must stay at one
  // address; its copy operations are deleted. With no importer set, libjsonnet's built-in file
  // import stays in force.
  if (importer_) api_->import_callback(vm_, &VM::ImportCallback, this);
  return {};
}

char* VM::Dup(std::string_view text) {
  // The evaluator takes ownership of the strings a callback returns and frees them itself, so they
  // have to come from its own allocator, not from new or malloc.
  char* buf = api_->realloc(vm_, nullptr, text.size() + 1);
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return buf;
}

char* VM::ImportCallback(void* ctx, const char* base, const char* rel, char** found_here, int* success) {
  auto* self = static_cast<VM*>(ctx);
  auto got = self->importer_(base ? base : "", rel ? rel : "");
  if (!got) {
    *success = 0;
    // The evaluator names the import itself ("couldn't open import ...: ").
    if (core::As<ImportNotFoundError>(got.error()) != nullptr) {
      return self->Dup("no match locally or in the Jsonnet library paths");
    }
    return self->Dup(got.error().Message());
  }
  // The contents go back as a C string without a length, so "a\0b" would be imported as "a".
  if (got->contents.find('\0') != std::string::npos) {
    *success = 0;
    return self->Dup("import " + got->found_here + " holds a NUL byte");
  }
  *success = 1;
  *found_here = self->Dup(got->found_here);
  return self->Dup(got->contents);
}

core::Result<std::string> VM::Take(char* out, int error) {
  std::string text = out ? out : "";
  // A size of 0 makes jsonnet_realloc free the buffer, so the text is copied out first. Program
  // output and error text arrive in the same kind of buffer and are both released here.
  if (out) api_->realloc(vm_, out, 0);
  if (error) {
    // Only an error message loses its final newlines; output keeps the one the evaluator ends it
    // with.
    text.resize(core::TrimRight(text, "\n").size());
    return core::Fail(std::move(text));
  }
  return text;
}

core::Result<std::string> VM::EvaluateFile(const std::string& filename) {
  if (auto err = Prepare()) return core::Fail(err);
  int error = 0;
  char* out = api_->evaluate_file(vm_, filename.c_str(), &error);
  return Take(out, error);
}

core::Result<std::string> VM::EvaluateSnippet(const std::string& filename, const std::string& snippet) {
  // Checked before Prepare, so a refused program does not cause the library to be loaded.
  if (snippet.find('\0') != std::string::npos) return core::Fail("program text holds a NUL byte");
  if (auto err = Prepare()) return core::Fail(err);
  int error = 0;
  char* out = api_->evaluate_snippet(vm_, filename.c_str(), snippet.c_str(), &error);
  return Take(out, error);
}

}  // namespace platform::jsonnet
