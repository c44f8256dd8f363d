// Go's string-literal rules (strconv.Quote, Unquote, UnquoteChar) and
// UTF-8 helpers, as the template language needs them for its constants,
// its error messages and the quoting functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/strings.h"

namespace platform::tmpl {

// Decodes one UTF-8 sequence at s[i]; invalid bytes decode as U+FFFD with
// width 1, as Go's utf8.DecodeRuneInString does.
char32_t DecodeRune(std::string_view s, size_t i, size_t* width);
// The rune ending at s[end-1] (utf8.DecodeLastRuneInString).
char32_t DecodeLastRune(std::string_view s, size_t end, size_t* width);
void AppendRune(std::string& out, char32_t r);
size_t RuneCount(std::string_view s);

// unicode.IsLetter, IsDigit, IsSpace, IsPrint, IsUpper, IsLower.
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
using core::IsSpace;
bool IsPrint(char32_t r);
bool IsUpper(char32_t r);
bool IsLower(char32_t r);
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
char32_t ToTitle(char32_t r);

// strconv.Quote: a double-quoted Go string literal.
std::string Quote(std::string_view s);
// strconv.QuoteRune.
std::string QuoteRune(char32_t r);
// strconv.Unquote of a "...", `...` or '...' literal; nullopt on bad syntax.
std::optional<std::string> Unquote(std::string_view s);

// strconv.UnquoteChar: decodes the first character or escape of s; quote is
// the enclosing quote character. Returns false on bad syntax.
bool UnquoteChar(std::string_view s, char quote, char32_t* value, bool* multibyte, std::string_view* tail);

// Go's number syntax rules (strconv with base 0): ParseUnsigned takes 0x,
// 0o, 0b and leading-0 octal prefixes; core::UnderscoreOK checks the
// underscores.
bool ParseUnsigned(std::string_view s, uint64_t* out);
// strconv.ParseInt(s, 0, 64).
bool ParseGoInt(std::string_view s, int64_t* out);
// strconv.ParseFloat(s, 64) for decimal and hex floats; false when out of
// range or malformed.
bool ParseGoFloat(std::string_view text, double* out);

}  // namespace platform::tmpl
