// Percent-encoding of URL components with the rules of Go's net/url.
//
// Each component of a URL allows a different set of characters unescaped,
// so escaping and unescaping take the component (Encoding) they work for.
// QueryEscape/PathEscape and their inverses are the public shorthands.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::url {

enum class Encoding {
  kPath = 1,
  kPathSegment,
  kHost,
  kZone,
  kUserPassword,
  kQueryComponent,
  kFragment,
};

// A malformed %-escape: `invalid URL escape "%zz"`.
class EscapeError final : public core::ErrorBase {
 public:
  explicit EscapeError(std::string escape) : escape_(std::move(escape)) {}
  std::string Message() const override;
  const std::string& Escape() const { return escape_; }

 private:
  std::string escape_;
};

// A byte a host name may not hold: `invalid character " " in host name`.
class InvalidHostError final : public core::ErrorBase {
 public:
  explicit InvalidHostError(std::string character) : character_(std::move(character)) {}
  std::string Message() const override;
  const std::string& Character() const { return character_; }

 private:
  std::string character_;
};

// Whether byte c must be %-escaped in the given component.
bool ShouldEscape(unsigned char c, Encoding mode);

// Escapes s for the given component; blanks become "+" in query components.
std::string Escape(std::string_view s, Encoding mode);
// The inverse of Escape; fails with EscapeError or InvalidHostError.
core::Result<std::string> Unescape(std::string_view s, Encoding mode);

// Whether s holds only bytes that need no escaping in mode, besides
// sub-delimiters, brackets and already %-encoded bytes.
bool ValidEncoded(std::string_view s, Encoding mode);

// Escapes s for use inside a query value ("a b&c" -> "a+b%26c").
inline std::string QueryEscape(std::string_view s) { return Escape(s, Encoding::kQueryComponent); }
// Turns "%AB" into the byte 0xAB and "+" into a blank.
inline core::Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Encoding::kQueryComponent); }
// Escapes s for use as one path segment ("/" becomes "%2F").
inline std::string PathEscape(std::string_view s) { return Escape(s, Encoding::kPathSegment); }
// Like QueryUnescape but leaves "+" as it is.
inline core::Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Encoding::kPathSegment); }

}  // namespace platform::url
