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

// A class rather than an alias of std::expected so that it can carry
// [[nodiscard]]: a dropped Result is a dropped error.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  // The monadic members of std::expected return the base type; it converts
  // back implicitly so that `return r.and_then(...)` still works.
  Result(Base base) : Base(std::move(base)) {}
};

// The failure side of a Result: `return Fail(err);`.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(New(std::move(message))); }

using Status = Error;

}  // namespace platform::core
