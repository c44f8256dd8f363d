// kubectl's resource argument for a patch target ("Deployment.v1.apps/web"),
// built only from well-formed parts: the target comes from the service, and
// a text that kubectl would read as something else (an option, several
// resources, another path) must never reach its command line.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace veltrane::command::internal::patch {

// The kind is letters and digits beginning with a letter; the API version is
// "VERSION" or "GROUP/VERSION" with the group a DNS-1123 subdomain and the
// version a DNS-1035 label; the name is a DNS-1123 subdomain. Anything else
// fails naming the part.
platform::core::Result<std::string> CheckedResourceKindName(std::string_view api_version, std::string_view kind,
                                                            std::string_view name);

}  // namespace veltrane::command::internal::patch
