// libcurl's functions, resolved when the first transfer needs them.
//
// Loading libcurl (and the dozens of libraries it pulls in) costs more than
// everything else a short command does, and most commands never make a
// request. So the program does not link against libcurl: the curl transport
// opens it on its first request and calls it through this table. curl's
// header still gives the types and constants.
#pragma once

#include <curl/curl.h>

#include <string_view>
#include <thread>

#include "platform/core/result.h"

namespace platform::http {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

inline constexpr std::string_view kCurlLibrary = "libcurl.so.4";

// The table of the named library, loaded and globally initialised once per
// name for the life of the process; safe to call from any thread. A library
// that is missing or lacks a function is an error, every time it is asked
// for.
core::Result<const CurlApi*> LoadCurl(std::string_view library = kCurlLibrary);

// Loads the default library on a helper thread, for a command that waits on
// something else (a bundler run) before its first request: the wait then
// hides the loading, which the request would otherwise wait for. The thread
// is joined when the returned one is destroyed; a failure to load is left
// for the request to report.
std::jthread LoadCurlInBackground();

}  // namespace platform::http
