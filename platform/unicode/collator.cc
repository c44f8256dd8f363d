#include "platform/unicode/collator.h"

#include <algorithm>

#include "platform/core/ascii.h"
#include "platform/unicode/icu_api.h"

namespace platform::unicode {

struct Collator::Impl {
  const UcApi* uc = nullptr;
  const I18nApi* i18n = nullptr;
  UCollator* collator = nullptr;
  ~Impl() {
    if (collator) i18n->close(collator);
  }
};

Collator::Collator() : impl_(std::make_unique<Impl>()) {
  impl_->uc = Uc();
  impl_->i18n = I18n();
  if (!impl_->uc || !impl_->i18n) return;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = impl_->i18n->open("en_US", &status);
  if (U_FAILURE(status) || !c) {
    if (c) impl_->i18n->close(c);
    return;
  }
  // Primary strength leaves out diacritics, case and width.
  impl_->i18n->set_strength(c, UCOL_PRIMARY);
  impl_->i18n->set_attribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  impl_->collator = c;
}

Collator::~Collator() = default;

std::string Collator::Key(std::string_view text, std::string& buffer) {
  // Without collation data the text itself is the best key there is.
  if (!impl_->collator) return std::string(text);
  std::u16string u = ToUTF16(*impl_->uc, text);
  const auto* chars = reinterpret_cast<const UChar*>(u.data());
  const auto length = static_cast<int32_t>(u.size());
  if (buffer.size() < 64) buffer.resize(64);
  int32_t n = impl_->i18n->sort_key(impl_->collator, chars, length, reinterpret_cast<uint8_t*>(buffer.data()),
                                    static_cast<int32_t>(buffer.size()));
  if (n > static_cast<int32_t>(buffer.size())) {
    buffer.resize(static_cast<size_t>(n));
    n = impl_->i18n->sort_key(impl_->collator, chars, length, reinterpret_cast<uint8_t*>(buffer.data()), n);
  }
  // The key ends in a zero byte, which takes no part in comparing.
  if (n > 0 && buffer[static_cast<size_t>(n) - 1] == '\0') --n;
  return buffer.substr(0, static_cast<size_t>(std::max(n, 0)));
}

namespace {

// The classes ASCII characters take in the word-boundary rules that title
// casing follows (ICU's word rules for English: ICU leaves the colon out
// of the letter joiners and counts "@" as a letter, so that an address is
// one word).
enum class WordClass : unsigned char { kOther, kLetter, kDigit, kConnector, kMidLetterOrNumber, kMidNumber, kSymbol };

WordClass ClassOf(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@') return WordClass::kLetter;
  if (c >= '0' && c <= '9') return WordClass::kDigit;
  switch (c) {
    case '_': return WordClass::kConnector;
    case '.':
    case '\'': return WordClass::kMidLetterOrNumber;
    case ',':
    case ';': return WordClass::kMidNumber;
    case '$':
    case '+':
    case '<':
    case '=':
    case '>':
    case '^':
    case '`':
    case '|':
    case '~': return WordClass::kSymbol;
    default: return WordClass::kOther;
  }
}

bool IsWordPart(WordClass c) { return c == WordClass::kLetter || c == WordClass::kDigit; }

// Whether the rules keep text[i - 1] and text[i] in one word.
bool Joined(std::string_view text, size_t i) {
  const WordClass prev = ClassOf(text[i - 1]);
  const WordClass cur = ClassOf(text[i]);
  const WordClass before = i >= 2 ? ClassOf(text[i - 2]) : WordClass::kOther;
  const WordClass after = i + 1 < text.size() ? ClassOf(text[i + 1]) : WordClass::kOther;
  using enum WordClass;
  if (IsWordPart(prev) && IsWordPart(cur)) return true;
  if ((IsWordPart(prev) || prev == kConnector) && cur == kConnector) return true;
  if (prev == kConnector && IsWordPart(cur)) return true;
  // "don't", "e.g": a letter, one joiner and a letter.
  if (prev == kLetter && cur == kMidLetterOrNumber && after == kLetter) return true;
  if (before == kLetter && prev == kMidLetterOrNumber && cur == kLetter) return true;
  // "1,000.5": a digit, one joiner and a digit.
  const auto number_joiner = [](WordClass c) { return c == kMidNumber || c == kMidLetterOrNumber; };
  if (prev == kDigit && number_joiner(cur) && after == kDigit) return true;
  if (before == kDigit && number_joiner(prev) && cur == kDigit) return true;
  return false;
}

// ASCII text cased as ICU cases it, without ICU: in each word the first
// letter, digit or symbol takes title case (only a letter changes) and the
// rest lower case. A symbol is always a word of its own.
std::string TitleAscii(std::string_view text) {
  std::string out(text);
  bool started = false;  // the word has had its first letter, digit or symbol
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && !Joined(text, i)) started = false;
    const char c = text[i];
    const WordClass k = ClassOf(c);
    // "@" joins like a letter but is punctuation, which takes no case.
    const bool letter = k == WordClass::kLetter && c != '@';
    if (letter) out[i] = started ? core::ToLowerAscii(c) : core::ToUpperAscii(c);
    if (letter || k == WordClass::kDigit || k == WordClass::kSymbol) started = true;
  }
  return out;
}

// The word iterator that title casing reuses on this thread: ICU builds a
// new one from its rules on every call that is given none, which made a
// listing spend half its instructions there.
UBreakIterator* WordIterator(const UcApi& api) {
  struct Held {
    const UcApi* api;
    UBreakIterator* iterator;
    ~Held() {
      if (iterator) api->break_close(iterator);
    }
  };
  thread_local const Held held{&api, [&api]() -> UBreakIterator* {
                                 UErrorCode status = U_ZERO_ERROR;
                                 UBreakIterator* it = api.break_open(UBRK_WORD, "en_US", nullptr, 0, &status);
                                 if (U_FAILURE(status)) {
                                   if (it) api.break_close(it);
                                   return nullptr;
                                 }
                                 return it;
                               }()};
  return held.iterator;
}

}  // namespace

std::string Title(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return TitleAscii(text);
  }
  const UcApi* api = Uc();
  if (!api) return std::string(text);
  std::u16string u = ToUTF16(*api, text);
  UBreakIterator* words = WordIterator(*api);
  // Title casing can lengthen the text (U+0149 becomes two units): one
  // retry with the size ICU asks for.
  std::u16string out(u.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = api->str_to_title(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), words,
                                "en_US", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    n = api->str_to_title(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                          reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), words, "en_US",
                          &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(n));
  return ToUTF8(*api, out);
}

}  // namespace platform::unicode
