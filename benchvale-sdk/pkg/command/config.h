// What the experiment and trial commands need of the program that mounts
// them: the experiments endpoint (the service's address, the endpoint's
// override and the transport its requests take, which adds the user's
// credential), and a printer for what they show. The program makes both
// over its invocation context; a test hands its own.
#pragma once

#include "ambrell/pkg/client/product.h"

namespace benchvale_sdk::command {

// Its override is VELTRANE_EXPERIMENTS_ENDPOINT as the invocation read it;
// without one the endpoint is "v1/experiments/" under the server.
using Config = ambrell::client::ProductConfig;
using Printer = ambrell::client::Printer;
using RowStream = ambrell::client::RowStream;

}  // namespace benchvale_sdk::command
