// The debug copy of response bodies: every byte the program reads from a
// body is also written to a writer (standard error), as it is read.
#pragma once

#include <memory>
#include <ostream>

#include "platform/http/transport.h"

namespace veltrane::command::internal::perftestcmd::httputil {

class TeeTransport final : public platform::http::Transport {
 public:
  TeeTransport(std::ostream& w, std::shared_ptr<platform::http::Transport> base) : w_(w), base_(std::move(base)) {}
  platform::core::Result<platform::http::Response> RoundTrip(const platform::http::Request& req) override;

 private:
  std::ostream& w_;
  std::shared_ptr<platform::http::Transport> base_;
};

}  // namespace veltrane::command::internal::perftestcmd::httputil
