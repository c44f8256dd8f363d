#include "pkg/veltrane/perftest/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veltrane::perftest {

namespace core = platform::core;

namespace {

// What deflate may look back at: the dictionary each block gets.
constexpr size_t kWindow = 32 * 1024;

// zlib's own gzip header: no name, no time, no extra flags at the default
// level, made on Unix.
constexpr char kHeader[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};

size_t ThreadCount(const GzipOptions& options) {
  if (options.threads > 0) return options.threads;
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// One raw deflate stream, reset for each block.
class Deflater {
 public:
  Deflater() {
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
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
// into storage when read from a stream), and what compressing it gave.
struct Job {
  std::string storage;
  std::string_view dict;
  std::string_view data;
  bool last = false;
  bool claimed = false;
  bool done = false;
  bool ok = false;
  std::string out;
  uLong crc = 0;

  void Run(Deflater& deflater) {
    ok = deflater.Block(dict, data, last, out);
    crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  }
};

// The blocks under way, oldest first. The caller queues blocks and takes
// them back in order; up to threads - 1 workers, started as blocks wait,
// compress them, and the caller compresses one itself while the oldest is
// not done.
class Blocks {
 public:
  explicit Blocks(size_t threads) : helpers_(threads > 1 ? threads - 1 : 0) {}
  ~Blocks() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  size_t size() const { return jobs_.size(); }

  void Push(std::unique_ptr<Job> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    if (workers_.size() < helpers_ && jobs_.size() > 1) workers_.emplace_back([this] { Work(); });
    work_.notify_one();
  }

  std::unique_ptr<Job> PopFront(Deflater& deflater) {
    std::unique_lock lock(mu_);
    while (!jobs_.front()->done) {
      if (Job* job = Claim()) {
        lock.unlock();
        job->Run(deflater);
        lock.lock();
        job->done = true;
        continue;
      }
      done_.wait(lock);
    }
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

 private:
  Job* Claim() {
    for (auto& job : jobs_) {
      if (!job->claimed) {
        job->claimed = true;
        return job.get();
      }
    }
    return nullptr;
  }

  void Work() {
    Deflater deflater;
    std::unique_lock lock(mu_);
    for (;;) {
      if (stopping_) return;
      Job* job = Claim();
      if (!job) {
        work_.wait(lock);
        continue;
      }
      lock.unlock();
      job->Run(deflater);
      lock.lock();
      job->done = true;
      done_.notify_all();
    }
  }

  const size_t helpers_;
  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

// Builds the gzip member from blocks that next() hands out in order (null
// after the last), keeping at most two blocks per thread under way.
template <typename Next>
core::Status Compress(std::string& out, size_t threads, Next next) {
  static const core::Error kFailed = core::New("gzip: compression failed");
  std::unique_ptr<Job> first = next();
  if (!first) return core::New("read: input/output error");
  out.append(kHeader, sizeof kHeader);
  uLong crc = crc32(0L, Z_NULL, 0);
  uLong size = 0;
  auto take = [&](Job& job) {
    out += job.out;
    crc = crc32_combine(crc, job.crc, static_cast<z_off_t>(job.data.size()));
    size += static_cast<uLong>(job.data.size());
  };
  Deflater deflater;
  if (first->last) {
    // A single block: no thread to start, nothing to wait for.
    first->Run(deflater);
    if (!first->ok) return kFailed;
    take(*first);
  } else {
    Blocks blocks(threads);
    bool more = true;
    blocks.Push(std::move(first));
    while (blocks.size() > 0) {
      while (more && blocks.size() < 2 * threads) {
        std::unique_ptr<Job> job = next();
        if (!job) return core::New("read: input/output error");
        more = !job->last;
        blocks.Push(std::move(job));
      }
      std::unique_ptr<Job> job = blocks.PopFront(deflater);
      if (!job->ok) return kFailed;
      take(*job);
    }
  }
  AppendLittleEndian(out, crc);
  AppendLittleEndian(out, size);
  return {};
}

}  // namespace

core::Status AppendGzip(std::string& out, std::string_view text, const GzipOptions& options) {
  size_t at = 0;
  size_t blocks = std::max<size_t>(1, (text.size() + kGzipBlockSize - 1) / kGzipBlockSize);
  return Compress(out, std::min(ThreadCount(options), blocks), [&]() -> std::unique_ptr<Job> {
    auto job = std::make_unique<Job>();
    size_t n = std::min(kGzipBlockSize, text.size() - at);
    job->dict = text.substr(at - std::min(at, kWindow), std::min(at, kWindow));
    job->data = text.substr(at, n);
    at += n;
    job->last = at == text.size();
    return job;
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
  // ahead, so that a block is known to be the last before it is queued.
  std::string window;
  std::unique_ptr<Job> pending;
  auto read = [&]() -> std::unique_ptr<Job> {
    auto job = std::make_unique<Job>();
    job->storage.resize(window.size() + kGzipBlockSize);
    std::memcpy(job->storage.data(), window.data(), window.size());
    size_t got = 0;
    while (got < kGzipBlockSize && in) {
      in.read(job->storage.data() + window.size() + got, static_cast<std::streamsize>(kGzipBlockSize - got));
      got += static_cast<size_t>(in.gcount());
    }
    if (in.bad()) return nullptr;
    job->storage.resize(window.size() + got);
    job->dict = std::string_view(job->storage).substr(0, window.size());
    job->data = std::string_view(job->storage).substr(window.size());
    size_t keep = std::min(kWindow, job->storage.size());
    window.assign(job->storage, job->storage.size() - keep, keep);
    return job;
  };
  bool failed = false;
  return Compress(out, ThreadCount(options), [&]() -> std::unique_ptr<Job> {
    if (failed) return nullptr;
    if (!pending) pending = read();
    if (!pending) {
      failed = true;
      return nullptr;
    }
    std::unique_ptr<Job> job = std::move(pending);
    if (job->data.size() < kGzipBlockSize) {
      job->last = true;
      return job;
    }
    pending = read();
    if (!pending) {
      failed = true;
      return job;  // the next call reports the read error
    }
    if (pending->data.empty()) {
      job->last = true;
      pending.reset();
    }
    return job;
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
