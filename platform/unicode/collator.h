// Sort keys of the Unicode collation for American English that ignores
// diacritics, case and width and compares runs of digits by their numeric
// value ("a2" before "a10", "Apple" equal to "apple"). Keys compare
// byte-wise, so a list is sorted by computing each key once. Without ICU
// (icu_api.h) a key is the text itself.
//
//   Collator c;
//   std::string scratch;
//   std::string k = c.Key("exp-10", scratch);
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform::unicode {

class Collator {
 public:
  Collator();
  ~Collator();
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;

  // The key of text; buffer is scratch space reused across calls.
  std::string Key(std::string_view text, std::string& buffer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text with each word's first letter in title case and the rest in
// lower case, by the English casing rules ("completed" -> "Completed").
// ASCII text is cased here by ICU's word rules without calling ICU; other
// text goes through ICU with one word iterator per thread, and stays as it
// is without ICU.
std::string Title(std::string_view text);

}  // namespace platform::unicode
