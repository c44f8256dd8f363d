// The one result type: a value or an Error.
//
//   Result<int> ParsePort(std::string_view text);
//   auto port = ParsePort(s);
//   if (!port) return port.error();          // propagate
//   use(*port);
//
// Status is the result of an operation with no value: an empty Error means
// success.
#pragma once

#include <expected>
#include <utility>

#include "platform/core/error.h"

namespace platform::core {

template <class T>
using Result = std::expected<T, Error>;

// The failure side of a Result: `return Fail(err);`.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(New(std::move(message)));
}

using Status = Error;

}  // namespace platform::core
