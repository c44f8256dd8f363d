/*
 * Wraps dlopen, dlsym and dlclose, turning a failed load or a missing function into an error that
 * names the caller and the library.
 */
#include "platform/core/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace platform::core {

Result<SharedLibrary> SharedLibrary::Open(std::string_view what, const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Fail(fmt::format("{}: cannot load {}: {}", what, library, why ? why : "unknown failure"));
  }
  return SharedLibrary(std::string(what), library, handle);
}

void* SharedLibrary::Lookup(const char* symbol) { return dlsym(handle_, symbol); }

Status SharedLibrary::Finish() {
  if (missing_.empty()) return {};
  // Pointers that Resolve filled in are invalid from here on, so a table must be dropped when
  // Finish fails.
  dlclose(handle_);
  handle_ = nullptr;
  return New(fmt::format("{}: {} has no function {}", what_, library_, missing_));
}

}  // namespace platform::core
