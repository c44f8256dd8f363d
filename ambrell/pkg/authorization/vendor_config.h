// The service profile's part in configuration: wherever authorisation
// settings are read, the service's own custom claims (tenant, cluster,
// subject) are added to them.
#pragma once

#include "ambrell/pkg/authorization/authorization.h"
#include "ambrell/pkg/config/parse.h"

namespace ambrell::authorization {

// Context keys of the claims the profile adds.
const void* TenantContextKey();
const void* ClusterContextKey();

// The option for the configuration parser.
config::Option VendorConfig();

// Appends the tenant claim (required), the cluster claim and "sub" (logged
// as "subject"), then gives every custom claim the former names the
// profile knows for it.
platform::core::Status HandleAuthorizationConfig(Authorization& settings);

}  // namespace ambrell::authorization
