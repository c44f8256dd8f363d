/*
 * Wraps a string or a stream as a WriteFunc. The stream is tested after writing, so an earlier
 * failure is reported too.
 */
#include "platform/text/output.h"

namespace platform::text {

WriteFunc ToString(std::string* out) {
  return [out](std::string_view s) -> core::Status {
    out->append(s);
    return {};
  };
}

WriteFunc ToStream(std::ostream& stream) {
  return [&stream](std::string_view s) -> core::Status {
    stream.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!stream) return core::New("write error");
    return {};
  };
}

}  // namespace platform::text
