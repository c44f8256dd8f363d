// Slash-separated path rules of Go's path package, and Glob over the file
// system with the pattern rules of Go's path/filepath on Unix.
//
// URLs, resource names and archive members use forward slashes whatever the
// operating system, so these functions never consult the platform's path
// conventions; Glob is the one that reads the real file system.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::url::path {

// The error of a malformed pattern: "syntax error in pattern".
const core::Error& ErrBadPattern();

// The shortest path equivalent to p: repeated slashes, "." elements and
// ".." elements that follow a name are removed; "" becomes ".".
std::string Clean(std::string_view p);

// The non-empty elements joined by "/" and cleaned; "" when all are empty.
std::string Join(std::span<const std::string_view> elems);
std::string Join(std::initializer_list<std::string_view> elems);

// p split after its last slash: {dir, file}, with dir + file == p.
std::pair<std::string_view, std::string_view> Split(std::string_view p);

// The last element, trailing slashes dropped; "." for "", "/" for slashes only.
std::string Base(std::string_view p);

// All but the last element, cleaned.
std::string Dir(std::string_view p);

// The extension of the last element from its final dot, or "".
std::string_view Ext(std::string_view p);

// Whether p starts with a slash.
inline bool IsAbs(std::string_view p) { return !p.empty() && p[0] == '/'; }

// Whether name matches the shell pattern: '*' any run of non-slash bytes,
// '?' one non-slash character, '[...]' a class with ranges and '^'
// negation, '\\' an escape. A malformed pattern gives ErrBadPattern.
core::Result<bool> Match(std::string_view pattern, std::string_view name);

// The file names matching pattern, sorted within each directory; an empty
// list when nothing matches. File system errors are ignored as in Go; a
// malformed pattern gives ErrBadPattern. Names starting with a dot match
// like any other.
core::Result<std::vector<std::string>> Glob(std::string_view pattern);

}  // namespace platform::url::path
