/*
 * Escapes and unescapes URL components byte by byte, with ShouldEscape deciding which bytes a
 * component may hold bare. Escape and Unescape both make two passes: the first counts what will
 * change, and in Unescape also validates, while the second builds the output. Text that needs no
 * change is copied after the first pass. The second pass of Unescape reads the digits after each
 * '%' without checking them, so it depends on the first having accepted the whole input.
 */
#include "platform/url/escape.h"

#include "platform/core/quote.h"

namespace platform::url {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 'b' gives 11. Other characters give 0, the same as the digit '0', so callers test with IsHex
// first.
unsigned char Unhex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return 0;
}

}  // namespace

std::string EscapeError::Message() const { return "invalid URL escape " + core::Quote(escape_); }

std::string InvalidHostError::Message() const {
  return "invalid character " + core::Quote(character_) + " in host name";
}

// The checks run from general to special: letters and digits, the host extras, the marks and
// reserved characters, then the fragment extras. A byte that none of them settles is escaped.
bool ShouldEscape(unsigned char c, Encoding mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;

  if (mode == Encoding::kHost || mode == Encoding::kZone) {
    // Host names keep the sub-delimiters, the port colon and the brackets of
    // IPv6 literals; '<', '>' and '"' stay too because hosts cannot carry
    // %-encoded ASCII, so escaping them would make the result unparsable.
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"': return false;
      default: break;
    }
  }

  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~': return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Encoding::kPath:
          // The path is handled as a whole, so only '?' would change its meaning.
          return c == '?';
        case Encoding::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::kUserPassword:
          // ':' separates the user from the password, so it is escaped too.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::kQueryComponent: return true;
        case Encoding::kFragment: return false;
        // Host and zone get here with '/', '?' and '@', which their own list above lacks, and go
        // on to be escaped.
        default: break;
      }
      break;
    default: break;
  }

  // The single quote is not in this list, so a fragment still escapes it.
  if (mode == Encoding::kFragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*': return false;
      default: break;
    }
  }
  // Reached by blanks, '%', control characters and bytes from 0x80 up. Text is handled as bytes,
  // so "é" in UTF-8 becomes "%C3%A9".
  return true;
}

std::string Escape(std::string_view s, Encoding mode) {
  // Counted apart because a blank that turns into '+' keeps its length while an escape adds two
  // bytes: "a b&c" has one of each, and 5 + 2 = 7 is the length of "a+b%26c".
  size_t space_count = 0, hex_count = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, mode)) {
      if (c == ' ' && mode == Encoding::kQueryComponent) {
        ++space_count;
      } else {
        ++hex_count;
      }
    }
  }
  if (space_count == 0 && hex_count == 0) return std::string(s);

  std::string out;
  out.reserve(s.size() + 2 * hex_count);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Tested before ShouldEscape, which is true for a blank as well and would lead to "%20".
    if (c == ' ' && mode == Encoding::kQueryComponent) {
      out += '+';
    } else if (ShouldEscape(c, mode)) {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

core::Result<std::string> Unescape(std::string_view s, Encoding mode) {
  size_t n = 0;
  bool has_plus = false;
  for (size_t i = 0; i < s.size();) {
    switch (s[i]) {
      case '%': {
        ++n;
        // The length test comes first and guards the two reads after it. substr stops at the end
        // of the text, so "100%" reports "%" and "%4" reports "%4".
        if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
          return core::Fail(core::MakeError<EscapeError>(std::string(s.substr(i, 3))));
        }
        const std::string_view triple = s.substr(i, 3);
        // Hosts may %-encode only non-ASCII bytes, except the "%25" that
        // introduces an IPv6 zone.
        if (mode == Encoding::kHost && Unhex(s[i + 1]) < 8 && triple != "%25") {
          return core::Fail(core::MakeError<EscapeError>(std::string(triple)));
        }
        if (mode == Encoding::kZone) {
          // A zone may escape only bytes it could hold unescaped (and the
          // blank Windows uses in interface names).
          const unsigned char v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
          // "%20" passes by the explicit test and "%41" because 'A' may stand bare in a host,
          // while "%2F" is refused.
          if (triple != "%25" && v != ' ' && ShouldEscape(v, Encoding::kHost)) {
            return core::Fail(core::MakeError<EscapeError>(std::string(triple)));
          }
        }
        i += 3;
        break;
      }
      case '+':
        // Plain assignment is enough: mode is fixed for the call, so a later '+' cannot undo an
        // earlier one.
        has_plus = mode == Encoding::kQueryComponent;
        ++i;
        break;
      default: {
        const auto c = static_cast<unsigned char>(s[i]);
        // Raw bytes from 0x80 up are let through, although ShouldEscape is true for them; a blank
        // or '/' is an error.
        if ((mode == Encoding::kHost || mode == Encoding::kZone) && c < 0x80 && ShouldEscape(c, mode)) {
          return core::Fail(core::MakeError<InvalidHostError>(std::string(s.substr(i, 1))));
        }
        ++i;
      }
    }
  }
  if (n == 0 && !has_plus) return std::string(s);

  std::string out;
  // Each three-byte escape shrinks to one byte, hence two fewer per escape.
  out.reserve(s.size() - 2 * n);
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '%':
        out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        // Together with the loop's own ++i this steps over the whole escape.
        i += 2;
        break;
      case '+': out += mode == Encoding::kQueryComponent ? ' ' : '+'; break;
      default: out += s[i];
    }
  }
  return out;
}

// The listed characters pass in every mode, even where ShouldEscape would escape them, such as '['
// in a path. A '%' passes without a look at its digits; Unescape is what checks those. Empty text
// is valid.
bool ValidEncoded(std::string_view s, Encoding mode) {
  for (char ch : s) {
    switch (ch) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      case '%': break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

}  // namespace platform::url
