// The two sections of the configuration file the program writes (`server`
// and `credential`) and the two discovery documents every sign-in flow
// needs; the operations themselves are members of CLI.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace veltrane {

// Where the server publishes the command-line client's document: the
// server URL with its path replaced by the clean join of
// "/.client-metadata", "veltrane" and the server's own path.
platform::core::Result<std::string> ClientMetadataURL(std::string_view server);

}  // namespace veltrane
