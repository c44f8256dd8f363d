#include "pkg/veltrane/product.h"

#include <sstream>

#include "platform/text/terminal.h"

namespace veltrane {

ambrell::client::Endpoint LocateEndpoint(const CLI& cli, Service service) {
  return {.server = cli.Address(), .override_url = cli.EndpointOverride(service), .transport = cli.Transport()};
}

std::unique_ptr<ambrell::client::RowStream> ProductPrinter::StreamRows(std::ostream& out) {
  if (text_ != ServiceText::kAsReceived && platform::text::IsTerminal(out)) return nullptr;
  return printer.StreamRows(out);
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
