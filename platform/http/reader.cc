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

core::Result<std::string> ReadAll(Reader& r, size_t limit, int64_t declared) {
  constexpr size_t kPiece = 16 * 1024;
  // What the stream already holds starts the text, without a copy.
  std::string out = r.TakeBuffered();
  if (out.size() > limit) return core::Fail(fmt::format("body exceeds {} bytes", limit));
  const size_t expected = declared > 0 ? static_cast<size_t>(std::min<int64_t>(declared, int64_t{64} << 20)) : 0;
  if (expected > out.capacity()) out.reserve(expected);
  for (;;) {
    size_t old = out.size();
    if (expected > 0 && old >= expected && out.capacity() - old < kPiece) {
      // The declared length is in: the read that finds the end goes into
      // a small buffer of its own rather than into a larger copy of the
      // whole text. A sender that sent more than it declared gets the
      // text grown as for any other body.
      char probe[4096];
      auto n = r.Read(probe);
      if (!n) return core::Fail(n.error());
      if (*n == 0) return out;
      out.append(probe, *n);
      if (out.size() > limit) return core::Fail(fmt::format("body exceeds {} bytes", limit));
      continue;
    }
    if (out.capacity() - old < kPiece) out.reserve(std::max(out.capacity() * 2, old + kPiece));
    // The room is read into as it is: filling it with zeros first would
    // clear the rest of a large body's room again at every read. Never
    // more than one byte past the limit is read: a body without end is
    // refused at the limit, not at twice it.
    const size_t room_end = limit < SIZE_MAX ? std::min(out.capacity(), limit + 1) : out.capacity();
    core::Result<size_t> n = size_t{0};
    out.resize_and_overwrite(room_end, [&](char* p, size_t room) {
      n = r.Read(std::span<char>(p + old, room - old));
      return old + (n ? *n : 0);
    });
    if (!n) return core::Fail(n.error());
    if (*n == 0) return out;
    if (out.size() > limit) return core::Fail(fmt::format("body exceeds {} bytes", limit));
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
