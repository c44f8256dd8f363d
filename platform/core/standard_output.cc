#include "platform/core/standard_output.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>

namespace platform::core {
namespace {

std::atomic<int> g_first_error{0};

// A buffer over descriptor 1. Large enough that a table or a JSON document
// goes out in one write; written out only on a flush or when full. The
// stream's own put area stays empty, so that every write, a single
// character included, comes here under the lock: tasks of a concurrent
// scan print through one std::cout.
class OutputBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize count) override {
    std::lock_guard lock(mu_);
    size_t n = static_cast<size_t>(count);
    if (n <= sizeof buffer_ - used_) {
      std::memcpy(buffer_ + used_, s, n);
      used_ += n;
      return count;
    }
    // What does not fit goes out behind what is buffered, without a copy.
    if (!Drain() || !WriteAll(s, n)) return 0;
    return count;
  }

  int sync() override {
    std::lock_guard lock(mu_);
    return Drain() ? 0 : -1;
  }

 private:
  bool Drain() {
    bool ok = WriteAll(buffer_, used_);
    used_ = 0;
    return ok;
  }

  static bool WriteAll(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(1, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        if (errno == EPIPE) EndAsBrokenPipe();
        int expected = 0;
        g_first_error.compare_exchange_strong(expected, errno);
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  std::mutex mu_;
  size_t used_ = 0;
  char buffer_[64 * 1024];
};

}  // namespace

void UseStandardOutputBuffer() {
  // Never destroyed: output may still be flushed while the process exits.
  static OutputBuffer* buffer = new OutputBuffer();
  std::cout.rdbuf(buffer);
}

std::string StandardOutputError() {
  int err = g_first_error.load();
  if (err == 0) return {};
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

void EndAsBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  raise(SIGPIPE);
  // Not reached unless the signal could not be delivered.
  _exit(128 + SIGPIPE);
}

}  // namespace platform::core
