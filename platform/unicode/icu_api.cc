/*
 * Binds ICU's functions at run time and converts text between UTF-8 and UTF-16 through them. The
 * library file names and the symbol names both follow the version in the ICU headers, so the two
 * agree. OpenUc and OpenI18n each fill one table, and Uc and I18n keep the outcome in a
 * function-local static for the rest of the process, a failed load included. The converters take
 * the table by reference, so a caller has to test the pointer from Uc() for null first.
 */
#include "platform/unicode/icu_api.h"

#include <unicode/uvernum.h>

#include "platform/core/shared_library.h"

// ICU renames every function after its major version (u_charType is
// u_charType_72): the names are spelt through the same macros.
#define VELTRANE_ICU_TEXT2(x) #x
// The second step is needed because # does not expand its argument: applied directly, it would
// give "u_charType" without the version suffix.
#define VELTRANE_ICU_TEXT(x) VELTRANE_ICU_TEXT2(x)

namespace platform::unicode {
namespace {

core::Result<UcApi> OpenUc(const std::string& library) {
  auto lib = core::SharedLibrary::Open("unicode", library);
  if (!lib) return core::Fail(lib.error());
  UcApi api{};
  lib->Resolve(api.char_type, VELTRANE_ICU_TEXT(u_charType));
  lib->Resolve(api.is_alpha, VELTRANE_ICU_TEXT(u_isalpha));
  lib->Resolve(api.is_punct, VELTRANE_ICU_TEXT(u_ispunct));
  lib->Resolve(api.to_upper, VELTRANE_ICU_TEXT(u_toupper));
  lib->Resolve(api.to_lower, VELTRANE_ICU_TEXT(u_tolower));
  lib->Resolve(api.to_title, VELTRANE_ICU_TEXT(u_totitle));
  lib->Resolve(api.from_utf8, VELTRANE_ICU_TEXT(u_strFromUTF8WithSub));
  lib->Resolve(api.to_utf8, VELTRANE_ICU_TEXT(u_strToUTF8WithSub));
  lib->Resolve(api.str_to_title, VELTRANE_ICU_TEXT(u_strToTitle));
  lib->Resolve(api.break_open, VELTRANE_ICU_TEXT(ubrk_open));
  lib->Resolve(api.break_close, VELTRANE_ICU_TEXT(ubrk_close));
  lib->Resolve(api.set_open_pattern, VELTRANE_ICU_TEXT(uset_openPattern));
  lib->Resolve(api.set_close, VELTRANE_ICU_TEXT(uset_close));
  lib->Resolve(api.set_item_count, VELTRANE_ICU_TEXT(uset_getItemCount));
  lib->Resolve(api.set_item, VELTRANE_ICU_TEXT(uset_getItem));
  // Checked once after all the lookups, so that a table is handed out only when Finish reports no
  // error.
  if (auto st = lib->Finish()) return core::Fail(st);
  return api;
}

core::Result<I18nApi> OpenI18n(const std::string& library) {
  auto lib = core::SharedLibrary::Open("unicode", library);
  if (!lib) return core::Fail(lib.error());
  I18nApi api{};
  lib->Resolve(api.open, VELTRANE_ICU_TEXT(ucol_open));
  lib->Resolve(api.close, VELTRANE_ICU_TEXT(ucol_close));
  lib->Resolve(api.set_strength, VELTRANE_ICU_TEXT(ucol_setStrength));
  lib->Resolve(api.set_attribute, VELTRANE_ICU_TEXT(ucol_setAttribute));
  lib->Resolve(api.sort_key, VELTRANE_ICU_TEXT(ucol_getSortKey));
  if (auto st = lib->Finish()) return core::Fail(st);
  return api;
}

}  // namespace

// The macro expands to a string literal, which the compiler joins to the one before it:
// "libicuuc.so." and "72" make one name.
std::string UcLibrary() { return "libicuuc.so." VELTRANE_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM); }
std::string I18nLibrary() { return "libicui18n.so." VELTRANE_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM); }

const UcApi* Uc() {
  // Character properties are asked for rune by rune: after the first call
  // this is one guarded read.
  static const UcApi* const api = [] {
    auto loaded = core::LoadOnce<UcApi>(UcLibrary(), &OpenUc);
    // The load error is dropped here; callers see only nullptr and word their own message, as
    // SetOf does.
    return loaded ? *loaded : nullptr;
  }();
  return api;
}

// Loaded apart from Uc(), so either may be null while the other works; Collator's constructor
// tests both.
const I18nApi* I18n() {
  static const I18nApi* const api = [] {
    auto loaded = core::LoadOnce<I18nApi>(I18nLibrary(), &OpenI18n);
    return loaded ? *loaded : nullptr;
  }();
  return api;
}

std::u16string ToUTF16(const UcApi& api, std::string_view text) {
  // UTF-8 never needs more UTF-16 units than it has bytes.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The null argument declines ICU's count of substituted characters.
  api.from_utf8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // Plain ASCII fills the buffer exactly and leaves no room for a terminator. ICU reports that as
  // a warning, which U_FAILURE does not count as an error.
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string ToUTF8(const UcApi& api, std::u16string_view text) {
  // A UTF-16 unit becomes at most three bytes.
  std::string out(text.size() * 3, '\0');
  // Receives the number of units written, to which the buffer is cut below: "é" takes two bytes in
  // and gives one byte pair's worth of room but a single unit.
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  api.to_utf8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // A failure gives an empty string, which a caller cannot tell from the result for empty text.
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace platform::unicode
