#include "platform/unicode/collator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace platform::unicode {

struct Collator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

Collator::Collator() : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale("en", "US"), status));
  if (U_FAILURE(status) || !impl_->collator) {
    impl_->collator.reset();
    return;
  }
  // Primary strength leaves out diacritics, case and width.
  impl_->collator->setStrength(icu::Collator::PRIMARY);
  impl_->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
}

Collator::~Collator() = default;

std::string Collator::Key(std::string_view text, std::string& buffer) {
  // Without collation data the text itself is the best key there is.
  if (!impl_->collator) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (buffer.size() < 64) buffer.resize(64);
  int32_t n =
      impl_->collator->getSortKey(u, reinterpret_cast<uint8_t*>(buffer.data()), static_cast<int32_t>(buffer.size()));
  if (n > static_cast<int32_t>(buffer.size())) {
    buffer.resize(static_cast<size_t>(n));
    n = impl_->collator->getSortKey(u, reinterpret_cast<uint8_t*>(buffer.data()), n);
  }
  // The key ends in a zero byte, which takes no part in comparing.
  if (n > 0 && buffer[static_cast<size_t>(n) - 1] == '\0') --n;
  return buffer.substr(0, static_cast<size_t>(std::max(n, 0)));
}

std::string Title(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toTitle(nullptr, icu::Locale("en", "US"));
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace platform::unicode
