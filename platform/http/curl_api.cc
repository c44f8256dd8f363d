#include "platform/http/curl_api.h"

#include <string>

#include <fmt/format.h>

#include "platform/core/shared_library.h"

namespace platform::http {
namespace {

core::Result<CurlApi> Open(const std::string& library) {
  auto lib = core::SharedLibrary::Open("http", library);
  if (!lib) return core::Fail(lib.error());
  CurlApi api{};
  lib->Resolve(api.global_init, "curl_global_init");
  lib->Resolve(api.easy_init, "curl_easy_init");
  lib->Resolve(api.easy_cleanup, "curl_easy_cleanup");
  lib->Resolve(api.easy_reset, "curl_easy_reset");
  lib->Resolve(api.easy_setopt, "curl_easy_setopt");
  lib->Resolve(api.easy_getinfo, "curl_easy_getinfo");
  lib->Resolve(api.easy_pause, "curl_easy_pause");
  lib->Resolve(api.easy_strerror, "curl_easy_strerror");
  lib->Resolve(api.multi_init, "curl_multi_init");
  lib->Resolve(api.multi_cleanup, "curl_multi_cleanup");
  lib->Resolve(api.multi_add_handle, "curl_multi_add_handle");
  lib->Resolve(api.multi_remove_handle, "curl_multi_remove_handle");
  lib->Resolve(api.multi_perform, "curl_multi_perform");
  lib->Resolve(api.multi_poll, "curl_multi_poll");
  lib->Resolve(api.multi_wakeup, "curl_multi_wakeup");
  lib->Resolve(api.multi_info_read, "curl_multi_info_read");
  lib->Resolve(api.multi_strerror, "curl_multi_strerror");
  lib->Resolve(api.share_init, "curl_share_init");
  lib->Resolve(api.share_setopt, "curl_share_setopt");
  lib->Resolve(api.share_cleanup, "curl_share_cleanup");
  lib->Resolve(api.slist_append, "curl_slist_append");
  lib->Resolve(api.slist_free_all, "curl_slist_free_all");
  if (auto st = lib->Finish()) return core::Fail(st);
  CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return core::Fail(fmt::format("http: cannot initialise {}: {}", library, api.easy_strerror(code)));
  }
  return api;
}

}  // namespace

core::Result<const CurlApi*> LoadCurl(std::string_view library) { return core::LoadOnce<CurlApi>(library, &Open); }

std::jthread LoadCurlInBackground() {
  return std::jthread([] { (void)LoadCurl(); });
}

}  // namespace platform::http
