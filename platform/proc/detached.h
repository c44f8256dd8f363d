// Starting a program that is left to itself: a browser opener, say, which
// may stay in the foreground for as long as the browser it started runs.
#pragma once

#include "platform/core/error.h"
#include "platform/proc/command.h"

namespace platform::proc {

// Starts the program and returns at once, without waiting for it and never
// killing it: its standard streams are /dev/null whatever cmd says, it runs
// in a session of its own (no controlling terminal, no signal meant for
// veltrane's group), and a thread of veltrane's reaps it when it ends (or
// it outlives veltrane). Only a failure to start is reported, such as a
// program that is not found.
core::Error StartDetached(const Command& cmd);

}  // namespace platform::proc
