#include "pkg/command/resources/experiments/mount.h"

#include "benchvale-sdk/pkg/api/client.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/product.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"

namespace veltrane::command::resources::experiments {

namespace cli = platform::cli;
namespace core = platform::core;

std::unique_ptr<cli::Command> Mount(CLI& ctx, Constructor make, std::string message_template,
                                    std::string_view short_text) {
  const bool listing = message_template.empty();
  auto printer = std::make_shared<ProductPrinter>(NewPrinter(ctx, std::move(message_template)));
  std::unique_ptr<cli::Command> cmd = make(std::make_shared<CLIProductConfig>(ctx, Service::kExperiments), printer);
  cmd->short_text = short_text;
  cmd->hidden = true;
  if (listing) cmd->annotations["PrinterShowLabels"] = "true";
  internal::shared::AddPrinterFlags(*cmd, printer->printer);
  // The service's refusal of the credential reads as the program's own
  // authorisation error, with its help.
  cmd->run = [run = std::move(cmd->run), printer, &ctx](cli::Command& c, const std::vector<std::string>& args) {
    core::Status err = run(c, args);
    if (const auto* e = benchvale_sdk::api::AsError(err); e && e->type == benchvale_sdk::api::kErrUnauthorized) {
      bool present = false;
      {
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
