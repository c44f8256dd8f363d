// Values the HTTP toolkit keeps for the life of the process: patterns for
// resource names, hyphen runs and emoji, an identifier entropy source and
// a lower-case base32 encoding. Nothing in this program reads them yet;
// each is built on its first use rather than at start-up, so that a run
// that needs none pays nothing for them.
#pragma once

#include <re2/re2.h>

#include "platform/core/base_encoding.h"
#include "platform/core/ulid.h"

namespace ambrell::ht {

// ^[a-z\d]([-a-z\d]*[a-z\d])?$: lower-case letters and digits with inner
// hyphens.
const re2::RE2& NamePattern();
// -+
const re2::RE2& HyphenRunPattern();
// One emoji, unanchored: a single RGI emoji of the emoji data the Unicode
// library carries (keycap sequences, symbols with an optional variation
// selector, skin-tone modifiers, flag pairs, zero-width-joiner sequences),
// longest sequences first so that a sequence is matched whole.
const re2::RE2& EmojiPattern();
// Monotonic ULIDs with the system clock and cryptographic randomness.
platform::core::UlidGenerator& IDEntropy();
// Base32 with the alphabet "0123456789abcdefghjkmnpqrstvwxyz" and no
// padding.
const platform::core::Base32Encoding& LowerBase32();

}  // namespace ambrell::ht
