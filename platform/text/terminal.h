// Text for the user's terminal: whether an output stream is one, and
// service text made safe to show on it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace platform::text {

// Whether stream writes to the process's standard output or standard error
// (it shares std::cout's or std::cerr's buffer) and that is a terminal.
bool IsTerminal(const std::ostream& stream);

// s with every control character but tab and line feed written as an
// escape, so that text from elsewhere cannot drive the terminal (set its
// title, clear the screen): C0 controls and DEL as \a \b \f \r \v or \xHH,
// C1 controls as \u00HH, bytes that are not UTF-8 as \xHH. Everything else,
// backslashes included, stands as it is.
std::string EscapeControls(std::string_view s);

// Whether text for a terminal may carry colours. A program's start-up step
// sets it once from its colour rules (NO_COLOR and the like); until then,
// and for programs without one, colours are allowed.
void SetColorsAllowed(bool allowed);
bool ColorsAllowed();

}  // namespace platform::text
