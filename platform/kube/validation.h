// Name and value rules of Kubernetes object metadata, with the API
// machinery's message texts (each function returns the list of problems,
// empty when the text is valid).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::kube {

// A label or annotation key: an optional DNS-subdomain prefix and "/", then
// a name of at most 63 characters, alphanumeric at both ends, with -_. inside.
std::vector<std::string> IsQualifiedName(std::string_view value);

// A label value: empty, or at most 63 characters shaped like a name.
std::vector<std::string> IsValidLabelValue(std::string_view value);

// Lower-case RFC 1123 label of at most 63 characters (a container's name).
std::vector<std::string> IsDNS1123Label(std::string_view value);

// Lower-case RFC 1123 subdomain of at most 253 characters.
std::vector<std::string> IsDNS1123Subdomain(std::string_view value);

}  // namespace platform::kube
