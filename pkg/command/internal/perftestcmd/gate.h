// The gates of a pipeline (a watched run that is checked, check nfr) fail
// on interruption: a command ended by an interrupt or a termination exits
// with 130 or 143 and says so, so that a cancelled check never reads as a
// passed one.
#pragma once

#include "platform/core/context.h"
#include "platform/core/result.h"

namespace veltrane::command::internal::perftestcmd {

class Gate {
 public:
  explicit Gate(platform::core::Context ctx) : ctx_(std::move(ctx)) {}
  const platform::core::Context& context() const { return ctx_; }
  // When the command was interrupted or terminated: the error that ends the
  // process with 128 plus the signal's number; empty otherwise.
  platform::core::Status Interrupted() const;

 private:
  platform::core::Context ctx_;
};

}  // namespace veltrane::command::internal::perftestcmd
