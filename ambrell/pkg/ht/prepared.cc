/*
 * Holds shared patterns, an identifier generator and an encoding as function-local statics. The
 * language runs each initialiser once, even when threads race to the first call, and later calls
 * return the same object. The emoji pattern is assembled from Unicode data, the others from fixed
 * text.
 */
#include "ambrell/pkg/ht/prepared.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/unicode/characters.h"

namespace ambrell::ht {
namespace {

std::string Escaped(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out += fmt::format("\\x{{{:X}}}", static_cast<uint32_t>(c));
  return out;
}

// The alternation of every RGI emoji: multi-code-point sequences first,
// longest first, then the single code points as one class, each with an
// optional variation selector.
std::string EmojiAlternation() {
  auto set = platform::unicode::SetOf("[:RGI_Emoji:]");
  if (!set) return "(?!)";
  std::string singles;
  for (const auto& [first, last] : set->ranges) {
    if (first == last) {
      singles += fmt::format("\\x{{{:X}}}", static_cast<uint32_t>(first));
    } else {
      singles += fmt::format("\\x{{{:X}}}-\\x{{{:X}}}", static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    }
  }
  std::vector<std::u32string>& sequences = set->strings;
  // The pattern takes the first alternative that matches, so a short sequence placed before a
  // longer one that begins with it would cut the match short.
  std::stable_sort(sequences.begin(), sequences.end(),
                   [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
  std::string out;
  for (const std::u32string& s : sequences) out += Escaped(s) + "|";
  out += "[" + singles + "]\\x{FE0F}?";
  return out;
}

re2::RE2::Options LargeOptions() {
  re2::RE2::Options options;
  // 256 << 20 is 268435456 bytes, room for the very large emoji alternation.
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
  // The result is dereferenced unchecked, so the alphabet must stay acceptable to Make; it has 32
  // distinct characters.
  static const platform::core::Base32Encoding encoding =
      *platform::core::Base32Encoding::Make("0123456789abcdefghjkmnpqrstvwxyz");
  return encoding;
}

}  // namespace ambrell::ht
