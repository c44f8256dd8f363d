#include "platform/http/curl_api.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace platform::http {
namespace {

core::Result<CurlApi> Open(const std::string& library) {
  // Never closed: transports may live until the process ends.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return core::Fail(fmt::format("http: cannot load {}: {}", library, why ? why : "unknown failure"));
  }
  CurlApi api{};
  std::string missing;
  auto resolve = [&](auto& fn, const char* name) {
    void* sym = dlsym(handle, name);
    if (!sym && missing.empty()) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  resolve(api.global_init, "curl_global_init");
  resolve(api.easy_init, "curl_easy_init");
  resolve(api.easy_cleanup, "curl_easy_cleanup");
  resolve(api.easy_reset, "curl_easy_reset");
  resolve(api.easy_setopt, "curl_easy_setopt");
  resolve(api.easy_getinfo, "curl_easy_getinfo");
  resolve(api.easy_pause, "curl_easy_pause");
  resolve(api.easy_strerror, "curl_easy_strerror");
  resolve(api.multi_init, "curl_multi_init");
  resolve(api.multi_cleanup, "curl_multi_cleanup");
  resolve(api.multi_add_handle, "curl_multi_add_handle");
  resolve(api.multi_remove_handle, "curl_multi_remove_handle");
  resolve(api.multi_perform, "curl_multi_perform");
  resolve(api.multi_poll, "curl_multi_poll");
  resolve(api.multi_wakeup, "curl_multi_wakeup");
  resolve(api.multi_info_read, "curl_multi_info_read");
  resolve(api.multi_strerror, "curl_multi_strerror");
  resolve(api.share_init, "curl_share_init");
  resolve(api.share_setopt, "curl_share_setopt");
  resolve(api.share_cleanup, "curl_share_cleanup");
  resolve(api.slist_append, "curl_slist_append");
  resolve(api.slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) {
    dlclose(handle);
    return core::Fail(fmt::format("http: {} has no function {}", library, missing));
  }
  CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return core::Fail(fmt::format("http: cannot initialise {}: {}", library, api.easy_strerror(code)));
  }
  return api;
}

}  // namespace

core::Result<const CurlApi*> LoadCurl(std::string_view library) {
  // The outcome is kept, failures included, so that a missing library costs
  // one failed open and every request then gets the same answer.
  static std::mutex mu;
  static auto* loaded = new std::map<std::string, core::Result<CurlApi>, std::less<>>();
  std::lock_guard lock(mu);
  auto it = loaded->find(library);
  if (it == loaded->end()) {
    std::string name(library);
    it = loaded->emplace(name, Open(name)).first;
  }
  if (!it->second) return core::Fail(it->second.error());
  return &*it->second;
}

}  // namespace platform::http
