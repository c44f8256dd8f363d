/*
 * Builds the program's printers and adds optional locking to the framework's. NewPrinter fills in
 * the formats, templates, YAML encoder and error hook, and NewSyncPrinter adds a mutex to its
 * result. Fprint and Emit take that mutex, if present, before handing over to the base class.
 */
#include "pkg/veltrane/printer.h"

#include "ambrell/pkg/formatting/plain_yaml_encoder.h"
#include "ambrell/pkg/formatting/yaml_encoder.h"
#include "platform/log/logger.h"

namespace veltrane {
namespace {

using platform::core::Status;
using platform::value::Value;

class PlainEncoder final : public ambrell::formatting::YAMLEncoder {
 public:
  explicit PlainEncoder(std::ostream& out) : enc_(out) {}
  Status Close() override { return enc_.Close(); }
  Status Encode(const Value& v) override { return enc_.Encode(v); }
  void SetIndent(int spaces) override { enc_.SetIndent(spaces); }

 private:
  ambrell::formatting::PlainYAMLEncoder enc_;
};

// Rendering errors of Emit are of interest only when debugging: the
// command has already done its work.
void LogEmitError(const platform::core::Error& err) { platform::log::Global().Debug().Err(err).Send(); }

}  // namespace

// The lock stays empty without a mutex and otherwise lasts until the return. The base call must
// stay qualified: an unqualified one would call this method again and lock a mutex that is already
// held.
Status Printer::Fprint(std::ostream& out, const Value& v) {
  std::unique_lock<std::mutex> lock;
  if (mu) lock = std::unique_lock<std::mutex>(*mu);
  return ambrell::formatting::Printer::Fprint(out, v);
}

void Printer::Emit(std::ostream& out, const Value& v) {
  std::unique_lock<std::mutex> lock;
  if (mu) lock = std::unique_lock<std::mutex>(*mu);
  ambrell::formatting::Printer::Emit(out, v);
}

Printer NewPrinter(const CLI& cli, std::string message_template) {
  Printer p;
  // This test has to come before the move below, which leaves message_template in an unspecified
  // state.
  if (message_template.empty())
    p.allowed_formats = {"", "json", "yaml", "name", "wide", "csv", "custom-columns", "go-template"};
  else
    p.allowed_formats = {"", "name"};
  p.template_text = std::move(message_template);
  p.root_template = cli.templates;
  p.yaml_encoder = [](std::ostream& out) { return std::make_unique<PlainEncoder>(out); };
  p.emit_error = LogEmitError;
  return p;
}

Printer NewSyncPrinter(const CLI& cli, std::string message_template) {
  Printer p = NewPrinter(cli, std::move(message_template));
  // Shared ownership means that copies of this printer lock the same mutex.
  p.mu = std::make_shared<std::mutex>();
  return p;
}

}  // namespace veltrane
