// A product seam of a test's own (product.h): a Config that locates a
// fixed endpoint, a printer that writes what it is given as JSON, and a
// transport that marks every request it carries, so that a fake shows
// which transport a request took. Header-only, for tests.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "ambrell/pkg/client/product.h"
#include "platform/http/request.h"
#include "platform/http/transport.h"
#include "platform/json/writer.h"

namespace ambrell::client::testing {

// Config is ProductConfig or a product's own Config over it.
template <class Config = ProductConfig>
class FixedConfig final : public Config {
 public:
  explicit FixedConfig(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}
  Endpoint Locate() const override { return endpoint_; }

 private:
  Endpoint endpoint_;
};

class JSONPrinter final : public Printer {
 public:
  platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v) override {
    auto text = platform::json::Write(v);
    if (!text) return text.error();
    out << *text;
    return {};
  }
};

inline constexpr std::string_view kMarkHeader = "X-Handed-Transport";

// Sends through the platform's default transport, with kMarkHeader: yes.
inline std::shared_ptr<platform::http::Transport> MarkingTransport() {
  return std::make_shared<platform::http::TransportFunc>([](const platform::http::Request& req) {
    platform::http::Request marked = req.Clone();
    marked.header.Set(kMarkHeader, "yes");
    return platform::http::CurrentDefaultTransport()->RoundTrip(marked);
  });
}

}  // namespace ambrell::client::testing
