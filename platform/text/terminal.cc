/*
 * Decides whether a stream reaches a terminal, rewrites control characters into visible escapes,
 * and holds the process-wide colour switch. The three are independent of each other: neither
 * IsTerminal nor EscapeControls looks at the switch, so a caller combines them itself.
 */
#include "platform/text/terminal.h"

#include <unistd.h>

#include <atomic>
#include <iostream>

#include "platform/core/quote.h"

namespace platform::text {

// Streams are recognised by their buffer, so another ostream built on std::cout's buffer counts as
// standard output. A file stream opened on a terminal device has its own buffer and gives false.
bool IsTerminal(const std::ostream& stream) {
  std::streambuf* buf = stream.rdbuf();
  if (buf == nullptr) return false;
  if (buf == std::cout.rdbuf()) return ::isatty(STDOUT_FILENO) == 1;
  if (buf == std::cerr.rdbuf() || buf == std::clog.rdbuf()) return ::isatty(STDERR_FILENO) == 1;
  return false;
}

std::string EscapeControls(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  size_t copied = 0;  // s[0, copied) is in out, or nothing needed escaping yet
  bool escaped = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::string_view esc;
    char buf[7];
    size_t width = 1;
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7f) {
        ++i;
        continue;
      }
      if (c == '\t' || c == '\n') {
        ++i;
        continue;
      }
      switch (c) {
        case '\a': esc = "\\a"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        case '\r': esc = "\\r"; break;
        case '\v': esc = "\\v"; break;
        default:
          // The two halves of the byte become hex digits: 0x1b gives 1 and 11, written \x1b.
          buf[0] = '\\', buf[1] = 'x', buf[2] = kHex[c >> 4], buf[3] = kHex[c & 15];
          esc = std::string_view(buf, 4);
      }
    } else {
      core::DecodedRune d = core::DecodeRune(s.substr(i));
      width = static_cast<size_t>(d.width);
      // The width tells a failed decoding from a properly encoded U+FFFD, which is three bytes
      // long and stands as it is.
      if (d.rune == core::kRuneError && d.width <= 1) {
        buf[0] = '\\', buf[1] = 'x', buf[2] = kHex[c >> 4], buf[3] = kHex[c & 15];
        esc = std::string_view(buf, 4);
        width = 1;
      } else if (d.rune >= 0x80 && d.rune <= 0x9f) {
        unsigned r = static_cast<unsigned>(d.rune);
        buf[0] = '\\', buf[1] = 'u', buf[2] = '0', buf[3] = '0', buf[4] = kHex[r >> 4], buf[5] = kHex[r & 15];
        esc = std::string_view(buf, 6);
      } else {
        i += width;
        continue;
      }
    }
    if (!escaped) {
      out.reserve(s.size() + 8);
      escaped = true;
    }
    // Copies the unchanged run since the last escape first, which keeps the text in order.
    out.append(s.substr(copied, i - copied));
    out.append(esc);
    i += width;
    copied = i;
  }
  if (!escaped) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

namespace {
std::atomic<bool> colors_allowed{true};
}  // namespace

// Relaxed order is enough, as the flag stands alone and publishes no other data.
void SetColorsAllowed(bool allowed) { colors_allowed.store(allowed, std::memory_order_relaxed); }
bool ColorsAllowed() { return colors_allowed.load(std::memory_order_relaxed); }

}  // namespace platform::text
