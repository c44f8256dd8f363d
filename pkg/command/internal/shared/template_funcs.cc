#include "pkg/command/internal/shared/template_funcs.h"

#include <qrencode.h>

#include <cstdio>
#include <memory>

#include "platform/core/strings.h"
#include "platform/proc/detached.h"
#include "platform/template/sprig.h"
#include "platform/url/url.h"
#include "veltrane-sdk/pkg/model/template_funcs.h"

namespace veltrane::command::internal::shared {
namespace {

using platform::core::Fail;
using platform::core::Result;
using platform::core::Status;
using platform::tmpl::ArgType;
using platform::tmpl::Function;
using platform::value::Value;

constexpr int kQuietZone = 4;
constexpr std::string_view kDark = "\033[40m  \033[0m";
constexpr std::string_view kLight = "\033[47m  \033[0m";

Status XdgOpen(const std::string& url) {
  platform::proc::Command cmd;
  cmd.program = "xdg-open";
  cmd.args = {url};
  // The opener may stay in the foreground for as long as the browser it
  // started runs (a first browser window, a text browser), so it is left
  // to itself: its own session, no stream of ours held, never waited for
  // and never killed. The printed address is what the user can rely on.
  return platform::proc::StartDetached(cmd);
}

void WarnOnStderr(std::string_view m) { std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data()); }

}  // namespace

Result<std::string> QR(std::string_view text) {
  std::string input(text);
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(nullptr, QRcode_free);
  if (input.empty()) {
    // The library refuses empty text, yet an empty symbol is valid: the
    // device sign-in draws one when the server names no complete address,
    // and its message must still show the user code beneath it.
    std::unique_ptr<QRinput, void (*)(QRinput*)> empty(QRinput_new2(1, QR_ECLEVEL_L), QRinput_free);
    if (empty) code.reset(QRcode_encodeInput(empty.get()));
  } else {
    code.reset(QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_L));
  }
  if (!code) return Fail("qr: text too long to encode");
  const int width = code->width;
  const int side = width + 2 * kQuietZone;
  std::string out;
  out.reserve(static_cast<size_t>(side) * (side * kDark.size() + 1));
  for (int y = -kQuietZone; y < width + kQuietZone; ++y) {
    for (int x = -kQuietZone; x < width + kQuietZone; ++x) {
      bool inside = x >= 0 && y >= 0 && x < width && y < width;
      bool dark = inside && (code->data[y * width + x] & 1);
      out += dark ? kDark : kLight;
    }
    out += '\n';
  }
  return out;
}

Result<std::string> OpenBrowser(const Browser& browser, std::string_view raw) {
  auto u = platform::url::Parse(raw);
  if (!u) return Fail(u.error());
  if (u->scheme != "http" && u->scheme != "https")
    return Fail("refusing to open " + std::string(raw) + " in a browser: only http and https urls are opened");
  std::string url(raw);
  if (Status err = browser.open ? browser.open(url) : XdgOpen(url)) {
    std::string warning = "could not open a browser, open the address by hand: " + err.Message();
    browser.warn ? browser.warn(warning) : WarnOnStderr(warning);
  }
  return url;
}

platform::tmpl::FuncMap FuncMap(Browser browser) {
  platform::tmpl::FuncMap m = veltrane_sdk::model::FuncMap();
  m["qr"] = Function({ArgType::kString}, [](std::span<const Value> a) -> Result<Value> {
    auto text = QR(a[0].AsString());
    if (!text) return Fail(text.error());
    return Value(std::move(*text));
  });
  m["openBrowser"] =
      Function({ArgType::kString}, [browser = std::move(browser)](std::span<const Value> a) -> Result<Value> {
        auto url = OpenBrowser(browser, a[0].AsString());
        if (!url) return Fail(url.error());
        return Value(std::move(*url));
      });
  for (auto& [name, fn] : platform::tmpl::SprigFunctions()) m[name] = std::move(fn);
  return m;
}

}  // namespace veltrane::command::internal::shared
