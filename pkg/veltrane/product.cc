#include "pkg/veltrane/product.h"

#include <sstream>

#include "platform/text/terminal.h"

namespace veltrane {

ambrell::client::Endpoint LocateEndpoint(const CLI& cli, Service service) {
  return {.server = cli.Address(), .override_url = cli.EndpointOverride(service), .transport = cli.Transport()};
}

namespace {

// The invocation printer's row writer as a product's row stream.
class Rows final : public ambrell::client::RowStream {
 public:
  explicit Rows(std::unique_ptr<ambrell::formatting::ItemWriter> w) : w_(std::move(w)) {}
  platform::core::Status Add(const platform::value::Value& row) override { return w_->Add(row); }
  platform::core::Status Flush() override { return w_->Flush(); }
  platform::core::Status Close() override { return w_->Close(); }

 private:
  std::unique_ptr<ambrell::formatting::ItemWriter> w_;
};

}  // namespace

std::unique_ptr<ambrell::client::RowStream> ProductPrinter::StreamRows(std::ostream& out) {
  if (text_ != ServiceText::kAsReceived && platform::text::IsTerminal(out)) return nullptr;
  std::unique_ptr<ambrell::formatting::ItemWriter> w = printer.StreamRows(out);
  if (!w) return nullptr;
  return std::make_unique<Rows>(std::move(w));
}

platform::core::Status ProductPrinter::Fprint(std::ostream& out, const platform::value::Value& v) {
  if (text_ == ServiceText::kAsReceived || !platform::text::IsTerminal(out)) return printer.Fprint(out, v);
  // On a terminal the whole output, message templates included, has its
  // control characters escaped; pipes and files get it as it is.
  std::ostringstream text;
  platform::core::Status st = printer.Fprint(text, v);
  out << platform::text::EscapeControls(text.str());
  out.flush();
  if (!st && !out) return platform::core::New("write error");
  return st;
}

}  // namespace veltrane
