#include "pkg/command/internal/perftestcmd/metricsexport/metricsexport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "platform/core/file.h"
#include "platform/core/format.h"
#include "platform/core/quote.h"
#include "platform/http/reader.h"
#include "platform/url/url.h"

namespace veltrane::command::internal::perftestcmd::metricsexport {

namespace core = platform::core;
namespace http = platform::http;

std::string Format(const perftest::BasicStatistics& s) {
  const std::pair<std::string_view, double> gauges[] = {
      {"request_count", static_cast<double>(s.request_count)},
      {"error_ratio", s.error_ratio},
      {"clients_launched", static_cast<double>(s.clients_launched)},
      {"apdex_75", s.apdex_75},
      {"percentile_95", s.percentile_95},
      {"percentile_99", s.percentile_99},
      {"mean", s.mean},
      {"stddev", s.stddev},
      {"median", s.median},
      {"max", s.max},
  };
  std::string out;
  for (const auto& [name, v] : gauges) out += core::Sprintf("# TYPE %s gauge\n%s %g\n", name, name, v);
  out += core::Sprintf("# TYPE min gauge\nmin %d\n", s.min);
  return out;
}

std::string Redacted(std::string_view destination) {
  size_t scheme = destination.find("://");
  if (scheme == std::string_view::npos) return std::string(destination);
  size_t begin = scheme + 3;
  size_t end = destination.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = destination.size();
  std::string_view authority = destination.substr(begin, end - begin);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(destination);
  std::string_view userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  std::string shown = colon == std::string_view::npos ? "xxxxx" : std::string(userinfo.substr(0, colon)) + ":xxxxx";
  return std::string(destination.substr(0, begin)) + shown + std::string(destination.substr(begin + at));
}

namespace {

// A parse error repeats the URL: it is told with the user information
// redacted, and any copy of the password in the cause removed as well.
core::Error RedactedParseError(std::string_view destination, const core::Error& err) {
  const auto* parse = core::As<platform::url::UrlError>(err);
  std::string cause = parse ? parse->Err().Message() : err.Message();
  size_t begin = destination.find("://");
  size_t at = destination.rfind('@', destination.find_first_of("/?#", begin == std::string_view::npos ? 0 : begin + 3));
  if (begin != std::string_view::npos && at != std::string_view::npos && at > begin) {
    std::string_view userinfo = destination.substr(begin + 3, at - begin - 3);
    size_t colon = userinfo.find(':');
    std::string_view secret = colon == std::string_view::npos ? userinfo : userinfo.substr(colon + 1);
    if (!secret.empty())
      for (size_t i = cause.find(secret); i != std::string::npos; i = cause.find(secret, i + 5))
        cause.replace(i, secret.size(), "xxxxx");
  }
  return core::New("parse " + core::Quote(Redacted(destination)) + ": " + cause);
}

core::Error WriteError(std::string_view destination, int err) {
  return core::PathError("write", std::string(destination), err);
}

// The descriptor of one of the process's own streams named by path, else
// -1.
int OwnDescriptor(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() || path.size() > prefix.size() + 6) continue;
    int fd = 0;
    for (char c : path.substr(prefix.size())) {
      if (c < '0' || c > '9') return -1;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return -1;
}

// Writes all of text to fd, waiting while it cannot take more (a full
// pipe) as long as ctx lasts.
core::Status WriteAll(const core::Context& ctx, int fd, std::string_view destination, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return WriteError(destination, errno);
    pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
    if (ctx.Done()) return core::Wrap(ctx.Err(), "write " + std::string(destination));
    (void)::poll(&p, 1, 100);
  }
  return {};
}

// A device or a FIFO, opened without waiting and written: a FIFO without
// a reader is opened again every tenth of a second while ctx lasts.
core::Status WriteDirect(const core::Context& ctx, std::string_view destination, std::string_view text) {
  const std::string path(destination);
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0) {
    if (errno == EINTR) continue;
    if (errno != ENXIO) return core::PathError("open", path, errno);
    if (ctx.WaitFor(std::chrono::milliseconds(100))) return core::Wrap(ctx.Err(), "open " + path);
  }
  core::Status err = WriteAll(ctx, fd, destination, text);
  if (::close(fd) != 0 && !err) err = WriteError(destination, errno);
  return err;
}

// The file-creation mask, read without changing it for longer than the
// two calls.
mode_t CreationMask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

core::Status Publish(const core::Context& ctx, const http::Client& client, std::string_view destination,
                     const std::string& text) {
  if (destination.starts_with("http://") || destination.starts_with("https://")) {
    auto req = http::NewRequest(ctx, "POST", destination, text);
    if (!req) return RedactedParseError(destination, req.error());
    auto resp = client.Do(*req);
    if (!resp) return resp.error();
    if (resp->status_code >= 400) return core::New("unexpected status code " + std::to_string(resp->status_code));
    auto drained = http::Drain(*resp->body);
    if (!drained) return drained.error();
    return {};
  }
  if (int fd = OwnDescriptor(destination); fd >= 0) {
    // After what the process has written there itself.
    if (fd == 1) std::cout.flush();
    if (fd == 2) std::cerr.flush();
    std::fflush(nullptr);
    return WriteAll(ctx, fd, destination, text);
  }
  const std::string path(destination);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
    return WriteDirect(ctx, destination, text);
  return core::WriteFileAtomic(destination, text, 0666 & ~CreationMask());
}

}  // namespace veltrane::command::internal::perftestcmd::metricsexport
