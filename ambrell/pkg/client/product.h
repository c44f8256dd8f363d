// What the commands of one product of the service (load testing, the
// experiments) take from the program that mounts them: the endpoint they
// talk to, as it stands when a command runs, and a printer for what they
// show. The program makes both over its invocation context; a test hands
// its own, with the endpoint on a loopback fake, and builds the commands
// without the program.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "ambrell/pkg/formatting/item_writer.h"
#include "platform/core/error.h"
#include "platform/http/transport.h"
#include "platform/value/value.h"

namespace ambrell::client {

struct Endpoint {
  // The service's base address, possibly ending in "/".
  std::string server;
  // The product's own endpoint as its override names it; "" when none
  // does, and the product takes its place under the server.
  std::string override_url;
  // The transport of every request; null for the platform's default.
  std::shared_ptr<platform::http::Transport> transport;
};

class ProductConfig {
 public:
  virtual ~ProductConfig() = default;
  // The endpoint when the command runs (the configuration file, which may
  // name the server, is read just before, and the transport chain is built
  // then).
  virtual Endpoint Locate() const = 0;
};

// A listing's rows printed as they come (see Printer::StreamRows).
using RowStream = ambrell::formatting::ItemWriter;

class Printer {
 public:
  virtual ~Printer() = default;
  // Writes one record, or a list of them, in the format the user chose.
  virtual platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v) = 0;
  // For a format that makes each row's text from the row alone (the
  // table-style ones): the rows of a listing taken one by one, printed as
  // Fprint prints the list of them. nullptr for the others.
  virtual std::unique_ptr<RowStream> StreamRows(std::ostream&) { return nullptr; }
  // Whether the chosen format shows the records themselves rather than
  // only the rows' texts: rows held for sorting keep their records then.
  virtual bool ShowsRecords() { return true; }
};

}  // namespace ambrell::client
