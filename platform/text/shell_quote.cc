/*
 * Turns values into single-quoted shell words and checks variable names before they go into shell
 * text. ShellSyntaxFor picks the syntax that ShellQuote then needs, since the two syntaxes escape
 * differently inside quotes.
 */
#include "platform/text/shell_quote.h"

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/error.h"

namespace platform::text {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ShellSyntax ShellSyntaxFor(std::string_view shell) {
  if (const auto slash = shell.find_last_of('/'); slash != std::string_view::npos) {
    // For "/usr/bin/fish" the last slash is at 8, so 9 characters go and "fish" remains.
    shell.remove_prefix(slash + 1);
  }
  constexpr std::string_view kFish = "fish";
  // Equal lengths keep kFish[i] in range below and turn away "fishy".
  if (shell.size() != kFish.size()) return ShellSyntax::kPosix;
  for (size_t i = 0; i < shell.size(); ++i) {
    if (core::ToLowerAscii(shell[i]) != kFish[i]) return ShellSyntax::kPosix;
  }
  return ShellSyntax::kFish;
}

bool IsShellVariableName(std::string_view name) {
  // The empty test must come first, as front() needs a character.
  if (name.empty() || IsAsciiDigit(name.front())) return false;
  for (const char c : name) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') return false;
  }
  return true;
}

core::Status CheckShellVariableName(std::string_view name) {
  if (IsShellVariableName(name)) return {};
  return core::New(fmt::format("invalid environment variable name \"{}\"", name));
}

std::string ShellQuote(std::string_view value, ShellSyntax syntax) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (const char c : value) {
    if (c == '\'') {
      // POSIX single quotes cannot hold a quote at all: close, add an
      // escaped quote, reopen. Fish takes \' (and \\) inside them.
      out += syntax == ShellSyntax::kPosix ? "'\\''" : "\\'";
    } else if (c == '\\' && syntax == ShellSyntax::kFish) {
      // Left single, a backslash at the end of the value would escape the closing quote in fish.
      out += "\\\\";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace platform::text
