// Metadata and shape operations on Kubernetes objects that the trial
// tooling builds as data (its Jobs): setting a label, and reaching the maps
// and lists of a manifest whose parts came from a user's template, where a
// part of the wrong kind is an error naming its path rather than data
// silently replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace benchvale_controller::internal::meta {

// Sets one label of an object with metadata, creating the metadata and the
// label map when there are none. The object must be a map (or null).
void AddLabel(platform::value::Value& object, std::string_view key, std::string_view value);

// The map under key of parent, made empty when absent or null; another
// kind fails with "PATH must be an object", path naming the key.
platform::core::Result<platform::value::Map*> MapField(platform::value::Map& parent, std::string_view key,
                                                       const std::string& path);
// The same for a list ("PATH must be a list").
platform::core::Result<platform::value::List*> ListField(platform::value::Map& parent, std::string_view key,
                                                         const std::string& path);

// The text under key of a map; empty when absent or not a text.
std::string_view Text(const platform::value::Map& map, std::string_view key);

}  // namespace benchvale_controller::internal::meta
