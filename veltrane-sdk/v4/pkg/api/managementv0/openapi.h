// The servers and operations of the management API, version 0,
// as the version-4 library publishes them.
#pragma once

#include "veltrane-sdk/v4/pkg/api/openapi.h"

namespace veltrane_sdk::v4::api::managementv0 {

const OpenAPI& Interface();

}  // namespace veltrane_sdk::v4::api::managementv0
