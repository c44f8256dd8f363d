/*
 * Wraps a command built by a constructor so that it runs with the invocation's own settings and
 * printer. Mount hands the constructor a CLIConfig and a CLIPrinter, decorates the command it gets
 * back, and replaces its run function with one that calls the original and translates an
 * unauthorized API error. Rows adapts the printer's row writer to the stream type those commands
 * write to.
 */
#include "pkg/command/resources/experiments/mount.h"

#include "benchvale-sdk/pkg/api/client.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/authorization.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"

namespace veltrane::command::resources::experiments {

namespace cli = platform::cli;
namespace core = platform::core;

// The two lists pair by position, so the override at index i belongs to the variable named at
// index i. The loop stops at the shorter list.
std::string CLIConfig::ExperimentsEndpoint() const {
  const auto names = ListEndpointEnvVars();
  for (size_t i = 0; i < names.size() && i < cli_.endpoint_overrides.size(); ++i) {
    if (names[i] == "VELTRANE_EXPERIMENTS_ENDPOINT") return cli_.endpoint_overrides[i];
  }
  return "";
}

namespace {

// The framework's row writer as the experiment commands' row stream.
class Rows final : public benchvale_sdk::command::RowStream {
 public:
  explicit Rows(std::unique_ptr<ambrell::formatting::ItemWriter> w) : w_(std::move(w)) {}
  core::Status Add(const platform::value::Value& row) override { return w_->Add(row); }
  core::Status Flush() override { return w_->Flush(); }
  core::Status Close() override { return w_->Close(); }

 private:
  std::unique_ptr<ambrell::formatting::ItemWriter> w_;
};

}  // namespace

std::unique_ptr<benchvale_sdk::command::RowStream> CLIPrinter::StreamRows(std::ostream& out) {
  std::unique_ptr<ambrell::formatting::ItemWriter> w = printer.StreamRows(out);
  if (!w) return nullptr;
  return std::make_unique<Rows>(std::move(w));
}

std::unique_ptr<cli::Command> Mount(CLI& ctx, Constructor make, std::string message_template,
                                    std::string_view short_text) {
  // Read before the template is moved from on the next line.
  const bool listing = message_template.empty();
  auto printer = std::make_shared<CLIPrinter>(NewPrinter(ctx, std::move(message_template)));
  std::unique_ptr<cli::Command> cmd = make(std::make_shared<CLIConfig>(ctx), printer);
  cmd->short_text = short_text;
  cmd->hidden = true;
  if (listing) cmd->annotations["PrinterShowLabels"] = "true";
  internal::shared::AddPrinterFlags(*cmd, printer->printer);
  // The service's refusal of the credential reads as the program's own
  // authorisation error, with its help.
  cmd->run = [run = std::move(cmd->run), printer, &ctx](cli::Command& c, const std::vector<std::string>& args) {
    // The original function was moved into this closure, while ctx is only referenced and must
    // outlive the command.
    core::Status err = run(c, args);
    if (const auto* e = benchvale_sdk::api::AsError(err); e && e->type == benchvale_sdk::api::kErrUnauthorized) {
      bool present = false;
      {
        // The lock covers just the read of the credential and is released before the error is
        // built.
        std::lock_guard lock(ctx.credential_mu);
        present = ctx.credential.Available();
      }
      return vlerrors::NewAuthorizationError(err, e->message == "no Bearer token" || !present);
    }
    return err;
  };
  return cmd;
}

}  // namespace veltrane::command::resources::experiments
