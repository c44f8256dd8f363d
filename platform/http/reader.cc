#include "platform/http/reader.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace platform::http {

core::Result<size_t> BytesReader::Read(std::span<char> buffer) {
  size_t n = std::min(buffer.size(), data_->size() - offset_);
  std::memcpy(buffer.data(), data_->data() + offset_, n);
  offset_ += n;
  return n;
}

core::Result<std::string> ReadAll(Reader& r, size_t limit) {
  std::string out;
  size_t chunk = 16 * 1024;
  for (;;) {
    size_t old = out.size();
    out.resize(old + chunk);
    auto n = r.Read(std::span<char>(out.data() + old, chunk));
    if (!n) return core::Fail(n.error());
    out.resize(old + *n);
    if (*n == 0) return out;
    if (out.size() > limit) return core::Fail(fmt::format("body exceeds {} bytes", limit));
    if (out.size() >= chunk * 4 && chunk < 1024 * 1024) chunk *= 2;
  }
}

core::Result<uint64_t> Drain(Reader& r) {
  char buffer[16 * 1024];
  uint64_t total = 0;
  for (;;) {
    auto n = r.Read(buffer);
    if (!n) return core::Fail(n.error());
    if (*n == 0) return total;
    total += *n;
  }
}

}  // namespace platform::http
