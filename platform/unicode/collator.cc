#include "platform/unicode/collator.h"

#include <algorithm>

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

std::string Title(std::string_view text) {
  const UcApi* api = Uc();
  if (!api) return std::string(text);
  std::u16string u = ToUTF16(*api, text);
  // Title casing can lengthen the text (U+0149 becomes two units): one
  // retry with the size ICU asks for.
  std::u16string out(u.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = api->str_to_title(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), nullptr,
                                "en_US", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    n = api->str_to_title(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                          reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), nullptr, "en_US",
                          &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(n));
  return ToUTF8(*api, out);
}

}  // namespace platform::unicode
