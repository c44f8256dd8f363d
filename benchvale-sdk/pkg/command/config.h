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

class Printer {
 public:
  virtual ~Printer() = default;
  // Renders one row or a list of rows in the format the user chose.
  virtual platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v) = 0;
};

}  // namespace benchvale_sdk::command
