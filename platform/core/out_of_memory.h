// The cause of a failure that ran out of memory: readers and writers that
// catch an allocation failure return an error wrapping it, so that the
// command runner can end such a run as the internal failure it is
// (status 2) rather than as bad input.
//
//   return core::Errorf("json: %w reading document", core::kErrOutOfMemory);
#pragma once

#include "platform/core/error.h"

namespace platform::core {

extern const Error kErrOutOfMemory;  // "out of memory"

}  // namespace platform::core
