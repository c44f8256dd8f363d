// The names the workload commands' end-to-end tests, and the command tests
// written after them, use for the shared built-program fixture.
#pragma once

#include "pkg/command/built_program_test.h"

namespace veltrane::command::resources::workloads::testing {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
class ProgramTest : public command::testing::SignedInProgram {};

}  // namespace veltrane::command::resources::workloads::testing
