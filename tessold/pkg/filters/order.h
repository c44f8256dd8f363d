// Orders resources by kind for installation (namespaces and policies
// first, then accounts, configuration, storage, RBAC, services, workloads,
// ingresses) or for removal (roughly the reverse, with services early so
// that traffic stops before the workloads go).
#pragma once

#include <memory>

#include "platform/kyaml/kio.h"

namespace tessold::filters {

// Stable sorts by kind rank (higher first), then by kind name; never fails
// and returns the list it was given, reordered.
std::shared_ptr<platform::kyaml::ResourceFilter> InstallOrder();
std::shared_ptr<platform::kyaml::ResourceFilter> UninstallOrder();

}  // namespace tessold::filters
