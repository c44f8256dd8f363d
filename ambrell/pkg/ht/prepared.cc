#include "ambrell/pkg/ht/prepared.h"

#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ambrell::ht {
namespace {

std::string Escaped(const icu::UnicodeString& s) {
  std::string out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out += fmt::format("\\x{{{:X}}}", s.char32At(i));
  return out;
}

// The alternation of every RGI emoji: multi-code-point sequences first,
// longest first, then the single code points as one class, each with an
// optional variation selector.
std::string EmojiAlternation() {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(UNICODE_STRING_SIMPLE("[:RGI_Emoji:]"), status);
  if (U_FAILURE(status)) return "(?!)";
  std::vector<icu::UnicodeString> sequences;
  std::string singles;
  icu::UnicodeSetIterator it(set);
  while (it.nextRange()) {
    if (it.isString()) {
      sequences.push_back(it.getString());
    } else if (it.getCodepoint() == it.getCodepointEnd()) {
      singles += fmt::format("\\x{{{:X}}}", it.getCodepoint());
    } else {
      singles += fmt::format("\\x{{{:X}}}-\\x{{{:X}}}", it.getCodepoint(), it.getCodepointEnd());
    }
  }
  std::stable_sort(sequences.begin(), sequences.end(), [](const icu::UnicodeString& a, const icu::UnicodeString& b) {
    return a.countChar32() > b.countChar32();
  });
  std::string out;
  for (const icu::UnicodeString& s : sequences) out += Escaped(s) + "|";
  out += "[" + singles + "]\\x{FE0F}?";
  return out;
}

re2::RE2::Options LargeOptions() {
  re2::RE2::Options options;
  options.set_max_mem(int64_t{256} << 20);
  options.set_log_errors(false);
  return options;
}

}  // namespace

const re2::RE2& NamePattern() {
  static const re2::RE2 pattern(R"(^[a-z\d]([-a-z\d]*[a-z\d])?$)");
  return pattern;
}

const re2::RE2& HyphenRunPattern() {
  static const re2::RE2 pattern("-+");
  return pattern;
}

const re2::RE2& EmojiPattern() {
  static const re2::RE2 pattern("(?:" + EmojiAlternation() + ")", LargeOptions());
  return pattern;
}

platform::core::UlidGenerator& IDEntropy() {
  static platform::core::UlidGenerator generator;
  return generator;
}

const platform::core::Base32Encoding& LowerBase32() {
  static const platform::core::Base32Encoding encoding =
      *platform::core::Base32Encoding::Make("0123456789abcdefghjkmnpqrstvwxyz");
  return encoding;
}

}  // namespace ambrell::ht
