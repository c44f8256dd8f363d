// Where the writers of this library send their text.
//
// A WriteFunc receives each piece of output in order and answers whether it
// was taken; the writers pass its error back to their caller. ToString and
// ToStream adapt the common destinations.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::text {

using WriteFunc = std::function<core::Status(std::string_view)>;

// Appends everything to *out, which must outlive the writer.
WriteFunc ToString(std::string* out);
// Writes to stream, which must outlive the writer; a stream in a failed
// state gives "write error".
WriteFunc ToStream(std::ostream& stream);

}  // namespace platform::text
