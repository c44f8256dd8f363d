#include "tessold/pkg/arguments/stream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tessold::arguments {

core::Result<std::string> StringStream::ReadAll() {
  std::lock_guard lock(mu_);
  if (read_) return std::string();
  read_ = true;
  return std::move(text_);
}

core::Result<std::string> FdStream::ReadAll() {
  std::lock_guard lock(mu_);
  if (read_) return std::string();
  read_ = true;
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(std::string("read standard input: ") + std::strerror(errno));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::shared_ptr<InputStream> Stdin() {
  static const std::shared_ptr<InputStream> in = std::make_shared<FdStream>(0);
  return in;
}

core::Result<kyaml::Nodes> StreamReader::Read() {
  auto text = input_->ReadAll();
  if (!text) return core::Fail(text.error());
  return kyaml::ReadStream(*text, {.budget = budget});
}

}  // namespace tessold::arguments
