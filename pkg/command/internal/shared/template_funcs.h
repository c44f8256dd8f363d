// The one function set every template of the program draws on: help and
// example texts, message and error templates, and the user's go-template
// output. It starts from the quantity functions, adds the program's own
// qr and openBrowser, and lays the general-purpose library over them, so
// that where both define a name (trimSuffix, toJson, ...) templates get the
// library's function.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/template/function.h"

namespace veltrane::command::internal::shared {

// What starts the browser (xdg-open with the URL as its one argument, when
// empty) and where a failure to start it is reported (standard error, when
// empty). The program's template set is made with the browser of the
// invocation; tests hand in stand-ins.
using BrowserOpener = std::function<platform::core::Status(const std::string& url)>;
using WarningSink = std::function<void(std::string_view message)>;
struct Browser {
  BrowserOpener open;
  WarningSink warn;
};

// A new function map on each call; openBrowser opens through browser.
platform::tmpl::FuncMap FuncMap(Browser browser = {});

// The text as a QR code at the lowest error-correction level, drawn for a
// terminal: two-character cells with black or white backgrounds, a quiet
// zone of four modules, one line per row.
platform::core::Result<std::string> QR(std::string_view text);

// Asks the desktop to open an http or https URL in the user's browser and
// returns the URL, so that a template prints it either way. Other schemes
// are refused with an error, since the opener would run whatever handler
// the scheme names. When no browser can be started the URL is still
// returned and the failure is reported through the warning sink, because
// the user can still open the printed URL by hand.
platform::core::Result<std::string> OpenBrowser(const Browser& browser, std::string_view url);

}  // namespace veltrane::command::internal::shared
