// The printers the invocation context hands to commands: the framework's
// output printer with the program's defaults (its allowed formats, the
// root template set, the plain YAML encoder, a debug-level error hook), optionally serialised by a
// lock for handlers that print from several tasks of one scan.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "ambrell/pkg/formatting/printer.h"
#include "pkg/veltrane/cli.h"
#include "platform/core/error.h"
#include "platform/value/value.h"

namespace veltrane {

struct Printer : ambrell::formatting::Printer {
  // Present only in printers made by NewSyncPrinter; held for the whole of
  // Fprint or Emit, format resolution included.
  std::shared_ptr<std::mutex> mu;

  platform::core::Status Fprint(std::ostream& out, const platform::value::Value& v);
  void Emit(std::ostream& out, const platform::value::Value& v);
};

// A printer for a command; an empty message template allows every output
// format, a message template allows the table (which prints the message)
// and names only.
Printer NewPrinter(const CLI& cli, std::string message_template);
// As NewPrinter, with a lock.
Printer NewSyncPrinter(const CLI& cli, std::string message_template);

}  // namespace veltrane
