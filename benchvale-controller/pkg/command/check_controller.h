// The check of the in-cluster controller, run through kubectl: is its pod
// there and ready (waiting for it on request), and which version, and for
// major version 3 which identity, does the controller program report from
// inside its container.
//
//   Checker c{.kubectl = {.kube_config = file}};
//   if (Status err = c.Ready(ctx)) ...;
//   auto v = c.Version(ctx);   // {"3.2.5", commit, date}
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "benchvale-sdk/pkg/command/config.h"
#include "platform/cli/command.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "tessold/pkg/pipes/kubectl.h"

namespace benchvale_controller::command {

// The controller's build, as `version --output=yaml` prints it.
struct Version {
  std::string version;
  std::string build_commit;
  std::string build_date;
};

// The identity the controller acts as, as `whoami --output=yaml` prints it.
struct WhoAmI {
  std::string subject;
};

// What the command prints: templates reach .Version.Version and
// .WhoAmI.Subject.
struct CheckResult {
  command::Version version;
  command::WhoAmI who_am_i;

  // What the name format prints: the controller's version, the one thing
  // a script checking the installation reads of the result.
  std::string Name() const { return version.version; }
};

const platform::value::RecordType& DescribeRecord(const Version*);
const platform::value::RecordType& DescribeRecord(const WhoAmI*);
const platform::value::RecordType& DescribeRecord(const CheckResult*);

// Where the controller is looked for: the namespace, when empty, is the
// controller's own, and every run but the wait takes a one-second request
// time-out unless one is set.
struct Checker {
  tessold::pipes::Kubectl kubectl;
  // How a waiting check looks the pod up again while it is not there; the
  // command keeps these, tests shorten the pause.
  int lookup_attempts = 30;
  std::chrono::milliseconds lookup_interval{1000};

  platform::core::Result<command::Version> Version(const platform::core::Context& ctx) const;
  platform::core::Result<command::WhoAmI> WhoAmI(const platform::core::Context& ctx) const;
  // Success when the controller pod is ready now.
  platform::core::Status Ready(const platform::core::Context& ctx) const;
  // Success once the controller pod is ready: a pod not there yet is looked
  // for again, a pod not ready is waited for by kubectl.
  platform::core::Status Wait(const platform::core::Context& ctx) const;

 private:
  tessold::pipes::Kubectl Settings(bool timeout) const;
  platform::core::Result<bool> IsReady(const platform::core::Context& ctx, bool retry) const;
};

// The error to show for a failed kubectl run: kubectl's own words when it
// wrote any, otherwise the error as it is.
platform::core::Error WrapKubectlError(const platform::core::Error& err);

// The controller check as a command of its own ("controller"); the shell
// renames and hides it under its check parent.
std::unique_ptr<platform::cli::Command> NewCheckControllerCommand(
    std::shared_ptr<benchvale_sdk::command::Printer> printer);

}  // namespace benchvale_controller::command
