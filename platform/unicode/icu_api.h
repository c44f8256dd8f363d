// ICU's C functions, resolved from the system's shared ICU on first use.
// Linked in, ICU's data made the program some thirty megabytes larger and
// every start map it; a run that needs none of it now loads nothing. The
// libraries and the versioned symbol names are those of the ICU whose
// headers the program was built with.
#pragma once

// Only the C interface is used, so that no C++ type of ICU's runtime
// crosses into the program.
#ifndef U_SHOW_CPLUSPLUS_API
#define U_SHOW_CPLUSPLUS_API 0
#endif

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <string>

namespace platform::unicode {

// The common library: properties, case mapping, word breaks, strings and
// sets.
struct UcApi {
  decltype(&u_charType) char_type;
  decltype(&u_isalpha) is_alpha;
  decltype(&u_ispunct) is_punct;
  decltype(&u_toupper) to_upper;
  decltype(&u_tolower) to_lower;
  decltype(&u_totitle) to_title;
  decltype(&u_strFromUTF8WithSub) from_utf8;
  decltype(&u_strToUTF8WithSub) to_utf8;
  decltype(&u_strToTitle) str_to_title;
  decltype(&ubrk_open) break_open;
  decltype(&ubrk_close) break_close;
  decltype(&uset_openPattern) set_open_pattern;
  decltype(&uset_close) set_close;
  decltype(&uset_getItemCount) set_item_count;
  decltype(&uset_getItem) set_item;
};

// The internationalisation library: collation.
struct I18nApi {
  decltype(&ucol_open) open;
  decltype(&ucol_close) close;
  decltype(&ucol_setStrength) set_strength;
  decltype(&ucol_setAttribute) set_attribute;
  decltype(&ucol_getSortKey) sort_key;
};

// "libicuuc.so.72" and "libicui18n.so.72" for ICU 72.
std::string UcLibrary();
std::string I18nLibrary();

// The tables, loaded once; nullptr when the library cannot be loaded.
const UcApi* Uc();
const I18nApi* I18n();

// Text as UTF-16, with U+FFFD for each invalid sequence; empty without ICU.
std::u16string ToUTF16(const UcApi& api, std::string_view text);
// UTF-16 as UTF-8, with U+FFFD for each unpaired surrogate.
std::string ToUTF8(const UcApi& api, std::u16string_view text);

}  // namespace platform::unicode
