// The invocation context as the seam of a product's commands
// (ambrell/pkg/client/product.h): the endpoint of a service named by its
// Service, and the invocation printer. The load-testing and experiment
// commands are mounted over these; their tests hand in their own.
#pragma once

#include <memory>
#include <ostream>

#include "ambrell/pkg/client/product.h"
#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/printer.h"

namespace veltrane {

// The service's endpoint as the context has it now: the server, the
// service's endpoint override and the context's transport chain.
ambrell::client::Endpoint LocateEndpoint(const CLI& cli, Service service);

// The context as the configuration of the service's commands; it must
// outlive them, as it does every command.
class CLIProductConfig final : public ambrell::client::ProductConfig {
 public:
  CLIProductConfig(const CLI& cli, Service service) : cli_(cli), service_(service) {}
  ambrell::client::Endpoint Locate() const override { return LocateEndpoint(cli_, service_); }

 private:
  const CLI& cli_;
  Service service_;
};

// What the service wrote, as a printer shows it: as received, or with its
// control characters escaped when the output is a terminal.
enum class ServiceText { kAsReceived, kSafeOnTerminal };

// The invocation printer as a product's printer. The printer flags bind to
// the printer member.
class ProductPrinter final : public ambrell::client::Printer {
 public:
  explicit ProductPrinter(veltrane::Printer p, ServiceText text = ServiceText::kAsReceived)
      : printer(std::move(p)), text_(text) {}
  platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v) override;
  // Rows are streamed only where the service's text is shown as received;
  // otherwise Fprint escapes the listing whole.
  std::unique_ptr<ambrell::client::RowStream> StreamRows(std::ostream& out) override;
  bool ShowsRecords() override { return printer.ShowsRecords(); }

  veltrane::Printer printer;

 private:
  ServiceText text_;
};

}  // namespace veltrane
