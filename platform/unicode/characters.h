// Unicode character properties and case mappings, and code-point sets from
// ICU set patterns, over the system's ICU (icu_api.h). Without ICU no
// character has a category or a case mapping (U_UNASSIGNED, r itself) and
// a set cannot be read.
//
//   if (CharType(r) == U_UPPERCASE_LETTER) r = ToLower(r);
//   auto emoji = SetOf("[:RGI_Emoji:]");
#pragma once

#include <unicode/uchar.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace platform::unicode {

UCharCategory CharType(char32_t r);
bool IsAlpha(char32_t r);
bool IsPunct(char32_t r);
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
char32_t ToTitle(char32_t r);

// A set of code points and strings: its ranges in order, then its
// strings in order, as ICU keeps them.
struct CodePointSet {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<std::u32string> strings;
};
core::Result<CodePointSet> SetOf(std::string_view pattern);

}  // namespace platform::unicode
