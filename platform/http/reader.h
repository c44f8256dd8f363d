// Byte streams pulled by the consumer, for request and response bodies.
//
// A Reader hands out the next bytes of a stream into a caller's buffer, so
// that a large body passes through with bounded memory. Closing a stream is
// destroying its Reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::http {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buffer.size() bytes into buffer; 0 means the end of the
  // stream (only when buffer is not empty).
  virtual core::Result<size_t> Read(std::span<char> buffer) = 0;
  // Hands over the bytes the stream already holds, those the next reads
  // would return first, without copying them; the string's capacity may be
  // larger than its size. Empty when there are none or the reader keeps
  // no buffer of its own.
  virtual std::string TakeBuffered() { return {}; }
};

// A Reader over bytes it shares, so copies of a request body cost nothing.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::shared_ptr<const std::string> data) : data_(std::move(data)) {}
  explicit BytesReader(std::string data) : data_(std::make_shared<const std::string>(std::move(data))) {}
  core::Result<size_t> Read(std::span<char> buffer) override;
  // The bytes not yet read.
  std::string_view Remaining() const { return std::string_view(*data_).substr(offset_); }

 private:
  std::shared_ptr<const std::string> data_;
  size_t offset_ = 0;
};

// Reads r to its end. Fails when the stream does, or when it holds more
// than limit bytes ("body exceeds N bytes"). A length the sender declared
// (outside input) only sizes the first allocation, up to 64 MiB.
core::Result<std::string> ReadAll(Reader& r, size_t limit = SIZE_MAX, int64_t declared = -1);

// Reads and drops the rest of r; returns the number of bytes dropped.
core::Result<uint64_t> Drain(Reader& r);

}  // namespace platform::http
