#include "pkg/command/internal/perftestcmd/httputil/tee.h"

namespace veltrane::command::internal::perftestcmd::httputil {

namespace http = platform::http;

namespace {

// The body that copies what is read from it; dropping it closes the body
// it replaced.
class DelegatingTeeCloser final : public http::Reader {
 public:
  DelegatingTeeCloser(std::unique_ptr<http::Reader> body, std::ostream& w) : body_(std::move(body)), w_(w) {}
  platform::core::Result<size_t> Read(std::span<char> buffer) override {
    auto n = body_->Read(buffer);
    if (n && *n > 0) w_.write(buffer.data(), static_cast<std::streamsize>(*n)).flush();
    return n;
  }

 private:
  std::unique_ptr<http::Reader> body_;
  std::ostream& w_;
};

}  // namespace

platform::core::Result<http::Response> TeeTransport::RoundTrip(const http::Request& req) {
  auto resp = base_->RoundTrip(req);
  if (!resp) return resp;
  resp->body = std::make_unique<DelegatingTeeCloser>(std::move(resp->body), w_);
  return resp;
}

}  // namespace veltrane::command::internal::perftestcmd::httputil
