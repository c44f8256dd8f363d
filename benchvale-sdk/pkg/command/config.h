// What the experiment and trial commands need of the program that mounts
// them: where the experiments service is, the transport its requests take
// (which adds the user's credential), and a printer for what they show.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "platform/core/error.h"
#include "platform/http/transport.h"
#include "platform/value/value.h"

namespace benchvale_sdk::command {

class Config {
 public:
  virtual ~Config() = default;
  // The service's base address.
  virtual std::string Address() const = 0;
  // VELTRANE_EXPERIMENTS_ENDPOINT as the invocation read it; empty when
  // unset.
  virtual std::string ExperimentsEndpoint() const = 0;
  // The transport of every request; null for the platform's default.
  virtual std::shared_ptr<platform::http::Transport> Transport() const = 0;
};

// A listing's rows printed as they come (see Printer::StreamRows).
class RowStream {
 public:
  virtual ~RowStream() = default;
  // Takes one row; the row is not kept.
  virtual platform::core::Status Add(const platform::value::Value& row) = 0;
  // Writes out what is already written in part, after a failure.
  virtual platform::core::Status Flush() = 0;
  // Writes the rest.
  virtual platform::core::Status Close() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Renders one row or a list of rows in the format the user chose.
  virtual platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v) = 0;
  // For a format that makes each row's text from the row alone (the
  // table-style ones): the rows of a listing taken one by one, printed as
  // Fprint prints the list of them. nullptr for the others.
  virtual std::unique_ptr<RowStream> StreamRows(std::ostream&) { return nullptr; }
};

}  // namespace benchvale_sdk::command
