// Typed reads of members of decoded JSON objects, with the checks and
// error texts every record reader of the client shares: an absent or null
// member leaves the target as it is, a member of another type fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace veltrane::perftest::internal {

// "string", "number", "object", ... as JSON names the kind of v.
std::string_view JSONKind(const platform::value::Value& v);

platform::core::Status ReadString(const platform::value::Value& object, std::string_view key, std::string& out,
                                  std::string_view where);
platform::core::Status ReadInt(const platform::value::Value& object, std::string_view key, int64_t& out,
                               std::string_view where);
platform::core::Status ReadBool(const platform::value::Value& object, std::string_view key, bool& out,
                                std::string_view where);
// The member when it is an object (or absent or null: nullptr); another
// kind fails.
platform::core::Status ReadObject(const platform::value::Value& object, std::string_view key,
                                  const platform::value::Value*& out, std::string_view where);

// A JSON syntax error as Go's decoder words it (no offset); other errors
// unchanged. decoder: the text was read as a stream's first value, which Go
// ends early with "unexpected EOF" rather than "unexpected end of JSON
// input".
platform::core::Error GoSyntaxError(const platform::core::Error& err, bool decoder = false);

}  // namespace veltrane::perftest::internal
