/*
 * Replaces the logger's error conversion with one that looks for a RetrieveError in each error.
 * When there is one, WriteTokenError fills an object from it; any other error goes to the
 * conversion that was in place before.
 */
#include "ambrell/pkg/authorization/token_error_logging.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ambrell/pkg/oauth2/retrieve_error.h"
#include "platform/json/reader.h"
#include "platform/log/logger.h"

namespace ambrell::authorization {

namespace log = platform::log;
namespace value = platform::value;

namespace {

void WriteTokenError(log::Fields& f, const oauth2::RetrieveError& e, const platform::core::Error& err) {
  auto body = platform::json::Parse(e.body());
  if (body && body->IsMap()) {
    std::vector<std::pair<std::string, const value::Value*>> members;
    for (const auto& entry : body->AsMap()) members.emplace_back(entry.first, &entry.second);
    // Sorted by name so that the log line does not depend on the map's own order. The pointers
    // lead into body, which outlives the loop.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, v] : members) f.Any(name, *v);
  } else {
    // For an answer that is no JSON object, such as an HTML page; the message comes from the error
    // as logged, not from the RetrieveError found in it.
    f.Str("message", err.Message());
  }
  const auto& resp = e.response();
  // A zero status is taken to mean that no response is held, so the URL is left out as well.
  if (resp.status_code != 0) {
    f.Int("status", resp.status_code);
    if (!resp.request.url.host.empty()) f.Str("requestURL", resp.request.url.String());
  }
}

}  // namespace

void InstallTokenErrorLogging() {
  static std::once_flag once;
  // A second run would capture the wrapper itself as previous and wrap it again.
  std::call_once(once, [] {
    log::ErrorMarshaler previous = log::GetErrorMarshaler();
    log::SetErrorMarshaler([previous](log::Fields& f, std::string_view key, const platform::core::Error& err) {
      if (const auto* e = platform::core::As<oauth2::RetrieveError>(err)) {
        f.Object(key, [&](log::Fields& inner) { WriteTokenError(inner, *e, err); });
        return;
      }
      previous(f, key, err);
    });
  });
}

}  // namespace ambrell::authorization
