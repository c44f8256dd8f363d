// URL parser: any text either fails with an error or parses into a URL
// whose parts and text can all be taken; the same for request URIs and
// query strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/url/url.h"
#include "platform/url/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto u = platform::url::Parse(text)) {
    (void)u->String();
    (void)u->EscapedPath();
    (void)u->EscapedFragment();
    (void)u->Redacted();
    (void)u->Hostname();
    (void)u->Port();
    (void)u->RequestURI();
    (void)u->Query();
  }
  (void)platform::url::ParseRequestURI(text);
  (void)platform::url::ParseQuery(text);
  return 0;
}
