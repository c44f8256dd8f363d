// Shared libraries opened on first use instead of at start-up: a program
// that links a large library only for a few commands pays its loading cost
// only when one of them runs. A library's functions are looked up by name
// into a table of function pointers; the library is never closed, since the
// table may be used until the process ends.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/result.h"

namespace platform::core {

class SharedLibrary {
 public:
  // Opens library (a file name searched the loader's way). what names the
  // caller in error texts: "<what>: cannot load <library>: <why>".
  static Result<SharedLibrary> Open(std::string_view what, const std::string& library);

  // Looks symbol up into fn; a missing one is remembered for Finish.
  template <class Fn>
  void Resolve(Fn*& fn, const char* symbol) {
    void* sym = Lookup(symbol);
    if (sym == nullptr && missing_.empty()) missing_ = symbol;
    fn = reinterpret_cast<Fn*>(sym);
  }

  // Fails with "<what>: <library> has no function <symbol>" for the first
  // symbol that was not found, closing the library.
  Status Finish();

 private:
  SharedLibrary(std::string what, std::string library, void* handle)
      : what_(std::move(what)), library_(std::move(library)), handle_(handle) {}
  void* Lookup(const char* symbol);

  std::string what_, library_;
  void* handle_ = nullptr;
  std::string missing_;
};

// Builds the function table of library with open, once per library name,
// and keeps the outcome, failures included, so that a missing library costs
// one failed open and every later use gets the same answer. Thread-safe.
template <class Api>
Result<const Api*> LoadOnce(std::string_view library, Result<Api> (*open)(const std::string&)) {
  static std::mutex mu;
  static auto* loaded = new std::map<std::string, Result<Api>, std::less<>>();
  std::lock_guard lock(mu);
  auto it = loaded->find(library);
  if (it == loaded->end()) {
    std::string name(library);
    it = loaded->emplace(name, open(name)).first;
  }
  if (!it->second) return Fail(it->second.error());
  return &*it->second;
}

}  // namespace platform::core
