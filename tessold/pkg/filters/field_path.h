// The path-template language of CSV columns: a text template with "{" and
// "}" as delimiters whose output is split into field-path steps.
//
//   FieldPath("spec/containers/[name={.name}]/image", {{"name", "app"}})
//   // -> {"spec", "containers", "[name=app]", "image"}
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace tessold::filters {

// Missing keys render empty; steps are trimmed and empty steps dropped.
platform::core::Result<std::vector<std::string>> FieldPath(const std::string& path,
                                                           const std::map<std::string, std::string>* data);

}  // namespace tessold::filters
