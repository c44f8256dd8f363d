#include "pkg/veltrane/perftest/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/in_order.h"

namespace veltrane::perftest {

namespace core = platform::core;

namespace {

// What deflate may look back at: the dictionary each block gets.
constexpr size_t kWindow = 32 * 1024;

// zlib's own gzip header: no name, no time, no extra flags at the default
// level, made on Unix.
constexpr char kHeader[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};

size_t ThreadCount(const GzipOptions& options) {
  return options.threads > 0 ? options.threads : core::WorkThreads(8, SIZE_MAX);
}

// One raw deflate stream, reset for each block.
class Deflater {
 public:
  Deflater() { ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends the deflate blocks of data to out, as if dict had come just
  // before it: ended with a sync flush, so that the next block's bytes can
  // follow, or with the end of the stream when last.
  bool Block(std::string_view dict, std::string_view data, bool last, std::string& out) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    if (!dict.empty() &&
        deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size())) != Z_OK)
      return false;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      size_t at = out.size();
      size_t room = deflateBound(&z_, z_.avail_in) + 64;
      out.resize(at + room);
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      z_.avail_out = static_cast<uInt>(room);
      int rc = deflate(&z_, flush);
      out.resize(at + room - z_.avail_out);
      if (rc == Z_STREAM_ERROR) return false;
      if (last ? rc == Z_STREAM_END : z_.avail_out != 0) return true;
    }
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

void AppendLittleEndian(std::string& out, uLong v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One block: its dictionary and data (views into the caller's text, or
// into storage when read from a stream, which stays in place as the block
// moves). A block that could not be read has nothing but `unread`.
struct Block {
  std::unique_ptr<std::string> storage;
  std::string_view dict;
  std::string_view data;
  bool last = false;
  bool unread = false;
};

// What compressing a block gave.
struct Deflated {
  std::string out;
  uLong crc = 0;
  size_t size = 0;
  bool ok = false;
  bool unread = false;
};

// The deflaters of the threads compressing at once, each reused from block
// to block (a deflater's state costs some 256 KB to set up).
class Deflaters {
 public:
  Deflated Run(const Block& block) {
    Deflated d{.size = block.data.size(), .unread = block.unread};
    if (block.unread) return d;
    std::unique_ptr<Deflater> deflater;
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        deflater = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!deflater) deflater = std::make_unique<Deflater>();
    d.ok = deflater->Block(block.dict, block.data, block.last, d.out);
    // A block waiting its turn holds its bytes, not the room the worst case
    // would have needed.
    d.out.shrink_to_fit();
    d.crc = crc32(0L, reinterpret_cast<const Bytef*>(block.data.data()), static_cast<uInt>(block.data.size()));
    std::lock_guard lock(mu_);
    free_.push_back(std::move(deflater));
    return d;
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Deflater>> free_;
};

// Builds the gzip member from blocks that next() hands out in order, the
// last marked, or nothing when a block cannot be read. The blocks are
// compressed on up to `threads` threads, at most two blocks per thread
// under way, which bounds what a large stream holds at once.
template <typename Next>
core::Status Compress(std::string& out, size_t threads, Next next) {
  static const core::Error kFailed = core::New("gzip: compression failed");
  bool more = true;
  uLong crc = crc32(0L, Z_NULL, 0);
  uLong size = 0;
  core::Status err;
  Deflaters deflaters;
  core::InOrder<Deflated>(
      threads, 2 * threads,
      [&]() -> std::optional<Block> {
        if (!more) return std::nullopt;
        std::optional<Block> block = next();
        if (!block) block.emplace().unread = true;
        more = !block->last && !block->unread;
        return block;
      },
      [&](Block&& block) { return deflaters.Run(block); },
      [&](size_t p, Deflated&& d) {
        if (d.unread || !d.ok) {
          err = d.unread ? core::New("read: input/output error") : kFailed;
          return false;
        }
        if (p == 0) out.append(kHeader, sizeof kHeader);
        out += d.out;
        crc = crc32_combine(crc, d.crc, static_cast<z_off_t>(d.size));
        size += static_cast<uLong>(d.size);
        return true;
      });
  if (err) return err;
  AppendLittleEndian(out, crc);
  AppendLittleEndian(out, size);
  return {};
}

}  // namespace

core::Status AppendGzip(std::string& out, std::string_view text, const GzipOptions& options) {
  size_t at = 0;
  size_t blocks = std::max<size_t>(1, (text.size() + kGzipBlockSize - 1) / kGzipBlockSize);
  return Compress(out, std::min(ThreadCount(options), blocks), [&] {
    Block block;
    size_t n = std::min(kGzipBlockSize, text.size() - at);
    block.dict = text.substr(at - std::min(at, kWindow), std::min(at, kWindow));
    block.data = text.substr(at, n);
    at += n;
    block.last = at == text.size();
    return std::optional<Block>(std::move(block));
  });
}

core::Status AppendGzip(std::string& out, std::istream& in, const GzipOptions& options) {
  if (auto* ahead = dynamic_cast<CompressedText*>(&in); ahead && in.tellg() == 0) {
    if (const std::string* gzipped = ahead->Gzipped()) {
      out += *gzipped;
      in.seekg(0, std::ios_base::end);
      in.setstate(std::ios_base::eofbit);
      return {};
    }
  }
  // Each block is read with the window before it, and one block is read
  // ahead, so that a block is known to be the last before it is handed out.
  std::string window;
  std::optional<Block> pending;
  auto read = [&]() -> std::optional<Block> {
    Block block;
    block.storage = std::make_unique<std::string>(window.size() + kGzipBlockSize, '\0');
    std::string& storage = *block.storage;
    std::memcpy(storage.data(), window.data(), window.size());
    size_t got = 0;
    while (got < kGzipBlockSize && in) {
      in.read(storage.data() + window.size() + got, static_cast<std::streamsize>(kGzipBlockSize - got));
      got += static_cast<size_t>(in.gcount());
    }
    if (in.bad()) return std::nullopt;
    storage.resize(window.size() + got);
    block.dict = std::string_view(storage).substr(0, window.size());
    block.data = std::string_view(storage).substr(window.size());
    size_t keep = std::min(kWindow, storage.size());
    window.assign(storage, storage.size() - keep, keep);
    return block;
  };
  bool failed = false;
  return Compress(out, ThreadCount(options), [&]() -> std::optional<Block> {
    if (failed) return std::nullopt;
    if (!pending) pending = read();
    if (!pending) {
      failed = true;
      return std::nullopt;
    }
    std::optional<Block> block = std::move(pending);
    pending.reset();
    if (block->data.size() < kGzipBlockSize) {
      block->last = true;
      return block;
    }
    pending = read();
    if (!pending) {
      failed = true;
      return block;  // the next call reports the read error
    }
    if (pending->data.empty()) {
      block->last = true;
      pending.reset();
    }
    return block;
  });
}

struct CompressedText::Work {
  std::thread thread;
  std::string gzipped;
  bool ok = false;
};

CompressedText::ViewBuf::ViewBuf(std::string_view text) {
  char* begin = const_cast<char*>(text.data());
  setg(begin, begin, begin + text.size());
}

std::streambuf::pos_type CompressedText::ViewBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                          std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
  off_type to = base + off;
  if (to < 0 || to > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + to, egptr());
  return pos_type(to);
}

std::streambuf::pos_type CompressedText::ViewBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

CompressedText::CompressedText(std::shared_ptr<const std::string> text, const GzipOptions& options)
    : std::istream(nullptr), text_(std::move(text)), buf_(*text_), work_(std::make_unique<Work>()) {
  rdbuf(&buf_);
  // A small text costs less to compress than a thread costs to start.
  if (text_->size() <= kGzipBlockSize / 8) {
    work_->ok = !AppendGzip(work_->gzipped, std::string_view(*text_), options);
    return;
  }
  work_->thread = std::thread([work = work_.get(), text = text_, options] {
    work->ok = !AppendGzip(work->gzipped, std::string_view(*text), options);
  });
}

CompressedText::~CompressedText() {
  if (work_->thread.joinable()) work_->thread.join();
}

const std::string* CompressedText::Gzipped() const {
  if (work_->thread.joinable()) work_->thread.join();
  return work_->ok ? &work_->gzipped : nullptr;
}

}  // namespace veltrane::perftest
