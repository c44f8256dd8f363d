/*
 * Answers character questions through the ICU function table that Uc() returns, and reads ICU set
 * patterns into plain vectors. The character functions fall back to a neutral answer when that
 * table is null, whereas SetOf returns an error. SetOf turns the pattern into UTF-16, opens an ICU
 * set, copies its items out and closes it, so its result holds no ICU memory. CodePoints serves it
 * by turning the set's UTF-16 strings into code points.
 */
#include "platform/unicode/characters.h"

#include "platform/unicode/icu_api.h"

namespace platform::unicode {
namespace {

UChar32 Rune(char32_t r) { return static_cast<UChar32>(r); }

std::u32string CodePoints(std::u16string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // The bound on i + 1 comes before the read of the next unit. A surrogate without its partner
    // is not joined and goes out as it stands.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // For the pair D83C DDFA: 0x10000 + (0x3C << 10) + 0x1FA = 0x1F1FA.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

UCharCategory CharType(char32_t r) {
  const UcApi* api = Uc();
  return api ? static_cast<UCharCategory>(api->char_type(Rune(r))) : U_UNASSIGNED;
}

bool IsAlpha(char32_t r) {
  const UcApi* api = Uc();
  return api && api->is_alpha(Rune(r));
}

bool IsPunct(char32_t r) {
  const UcApi* api = Uc();
  return api && api->is_punct(Rune(r));
}

char32_t ToUpper(char32_t r) {
  const UcApi* api = Uc();
  return api ? static_cast<char32_t>(api->to_upper(Rune(r))) : r;
}

char32_t ToLower(char32_t r) {
  const UcApi* api = Uc();
  return api ? static_cast<char32_t>(api->to_lower(Rune(r))) : r;
}

char32_t ToTitle(char32_t r) {
  const UcApi* api = Uc();
  return api ? static_cast<char32_t>(api->to_title(Rune(r))) : r;
}

core::Result<CodePointSet> SetOf(std::string_view pattern) {
  const UcApi* api = Uc();
  if (!api) return core::Fail("unicode: cannot load " + UcLibrary());
  std::u16string text = ToUTF16(*api, pattern);
  UErrorCode status = U_ZERO_ERROR;
  USet* set =
      api->set_open_pattern(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) || !set) {
    if (set) api->set_close(set);
    return core::Fail("unicode: invalid set pattern " + std::string(pattern) + " (ICU error " +
                      std::to_string(static_cast<int>(status)) + ")");
  }
  CodePointSet out;
  std::u16string buffer(64, u'\0');
  // Items are ranges as well as strings, so this is not the number of characters in the set.
  const int32_t count = api->set_item_count(set);
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0, end = 0;
    // ICU functions do nothing when handed a failed status, so it is reset before each call.
    status = U_ZERO_ERROR;
    int32_t n = api->set_item(set, i, &start, &end, reinterpret_cast<UChar*>(buffer.data()),
                              static_cast<int32_t>(buffer.size()), &status);
    // On overflow n is the length the string needs, so one retry is enough; the larger buffer then
    // serves later items.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer.resize(static_cast<size_t>(n));
      status = U_ZERO_ERROR;
      n = api->set_item(set, i, &start, &end, reinterpret_cast<UChar*>(buffer.data()),
                        static_cast<int32_t>(buffer.size()), &status);
    }
    if (U_FAILURE(status)) continue;
    // A length of 0 marks a range, given in start and end; otherwise n counts the UTF-16 units of
    // a string in buffer.
    if (n == 0) {
      out.ranges.emplace_back(static_cast<char32_t>(start), static_cast<char32_t>(end));
    } else {
      out.strings.push_back(CodePoints(std::u16string_view(buffer.data(), static_cast<size_t>(n))));
    }
  }
  api->set_close(set);
  return out;
}

}  // namespace platform::unicode
