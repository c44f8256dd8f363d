// The servers and operations of the optimisation service API, version 3,
// as the version-4 library publishes them.
#pragma once

#include "veltrane-sdk/v4/pkg/api/openapi.h"

namespace veltrane_sdk::v4::api::veltranev3 {

const OpenAPI& Interface();

}  // namespace veltrane_sdk::v4::api::veltranev3
