// The gzip compression of uploads: one standard gzip member at zlib's
// default level, made in blocks on several threads when the input is large
// enough to gain from them. Each block is deflated with the 32 KB before it
// as its dictionary and ended with a sync flush (the last with the end of
// the stream), and the CRC-32s of the blocks are combined, so any gunzip
// reads the result as one stream. Input of one block or less is compressed
// on the calling thread, with no thread started.
//
// A text can also be compressed ahead, while the program waits for
// something else (the bundler's exit); the upload then takes the finished
// bytes instead of compressing the text again.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace veltrane::perftest {

// The size of the blocks compressed apart, and so the least input that is
// compressed on more than one thread.
inline constexpr size_t kGzipBlockSize = 128 * 1024;

struct GzipOptions {
  // The most threads that compress at once; 0 means one per processor
  // (at most 8).
  size_t threads = 0;
};

// Appends the gzip compression of text to out.
platform::core::Status AppendGzip(std::string& out, std::string_view text, const GzipOptions& options = {});

// Appends the gzip compression of everything in `in` to out, reading it in
// blocks so that only the compressed bytes and the blocks under way are
// held. A CompressedText read from its start gives its bytes compressed
// ahead.
platform::core::Status AppendGzip(std::string& out, std::istream& in, const GzipOptions& options = {});

// A text whose compression starts on other threads as it is made (a text
// of 16 KB or less is compressed at once, on the calling thread): reading
// it as a stream gives the text; AppendGzip on it from its start gives the
// compression, waiting for it if it is still under way.
class CompressedText : public std::istream {
 public:
  explicit CompressedText(std::shared_ptr<const std::string> text, const GzipOptions& options = {});
  // Waits for the compression, which reads the text.
  ~CompressedText() override;
  CompressedText(const CompressedText&) = delete;
  CompressedText& operator=(const CompressedText&) = delete;

  const std::string& text() const { return *text_; }
  // The gzip bytes of the whole text, once they are ready; null when the
  // compression failed (AppendGzip then compresses the text itself and
  // reports the failure). Called from one thread.
  const std::string* Gzipped() const;

 private:
  struct Work;
  class ViewBuf : public std::streambuf {
   public:
    explicit ViewBuf(std::string_view text);

   protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  };

  std::shared_ptr<const std::string> text_;
  ViewBuf buf_;
  std::unique_ptr<Work> work_;
};

}  // namespace veltrane::perftest
