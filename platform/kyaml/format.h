// The formatter of resource nodes: fields in the order Kubernetes tools
// print them (apiVersion, kind, metadata, then the body, status last;
// well-known fields of metadata and containers first), every other key in
// byte order after them, and block style throughout. Comments stay; list
// order and scalar values never change, and a string that would read as
// another type stays quoted.
#pragma once

#include <memory>

#include "platform/kyaml/kio.h"

namespace platform::kyaml {

void Format(Node& node);
std::shared_ptr<ResourceFilter> FormatFilter();

}  // namespace platform::kyaml
