/*
 * Turns a JSON log line into a readable terminal line. The input is parsed, then time, level and
 * message come first in that fixed order, whatever their order in the input, and the other fields
 * follow as key=value pairs. The line is built in memory and handed to the wrapped writer in a
 * single write.
 */
#include "platform/log/console.h"

#include <unistd.h>

#include <charconv>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace platform::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[90m";
constexpr std::string_view kCyan = "\x1b[36m";

struct LevelStyle {
  std::string_view abbreviation;
  std::string_view colour;
};

// A name outside this list gets an empty abbreviation, which tells Write to make one from the name
// itself.
LevelStyle StyleOf(std::string_view level) {
  if (level == "trace") return {"TRC", "\x1b[35m"};
  if (level == "debug") return {"DBG", "\x1b[33m"};
  if (level == "info") return {"INF", "\x1b[32m"};
  if (level == "warn") return {"WRN", "\x1b[31m"};
  if (level == "error") return {"ERR", "\x1b[1m\x1b[31m"};
  if (level == "fatal") return {"FTL", "\x1b[1m\x1b[31m"};
  if (level == "panic") return {"PNC", "\x1b[1m\x1b[31m"};
  return {{}, {}};
}

// The reset after the text keeps the colour from running into what follows.
void Colour(std::string& out, std::string_view text, std::string_view colour, bool no_color) {
  if (no_color || colour.empty()) {
    out += text;
    return;
  }
  out += colour;
  out += text;
  out += kReset;
}

// The clock time of "time", which holds Unix milliseconds or RFC 3339 text.
std::string ClockTime(const value::Value& v) {
  std::string_view text = v.IsString() ? v.AsString() : v.AsNumberText();
  // 1700000000123 splits into 1700000000 seconds and 123 ms, passed on as 123000000 ns.
  if (v.IsInt()) return core::Time::Unix(v.AsInt() / 1000, (v.AsInt() % 1000) * 1'000'000).Format("15:04:05");
  int64_t ms = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The number must use up the whole text: "2023-11-14T..." stops at the first dash and goes on to
  // the RFC 3339 parse.
  if (ec == std::errc() && end == text.data() + text.size()) {
    return core::Time::Unix(ms / 1000, (ms % 1000) * 1'000'000).Format("15:04:05");
  }
  auto t = core::Parse(core::kRFC3339, text);
  if (t) return t->Format("15:04:05");
  return std::string(text);
}

std::string ValueText(const value::Value& v) {
  // Strings appear bare, without JSON quotes or escapes; other values keep their JSON form.
  if (v.IsString()) return std::string(v.AsString());
  std::string out;
  json::WriteOptions options;
  options.escape_html = false;
  (void)json::Append(out, v, options);
  return out;
}

}  // namespace

core::Result<size_t> ConsoleWriter::Write(std::string_view bytes) {
  auto parsed = json::Parse(bytes);
  if (!parsed || !parsed->IsMap()) {
    auto r = out_->Write(bytes);
    if (!r) return r;
    return bytes.size();
  }
  const value::Map& fields = parsed->AsMap();
  std::string line;
  if (const value::Value* t = fields.Find("time")) {
    Colour(line, ClockTime(*t), kDim, no_color_);
    line += ' ';
  }
  if (const value::Value* l = fields.Find("level")) {
    std::string name = ValueText(*l);
    LevelStyle style = StyleOf(name);
    if (style.abbreviation.empty()) {
      // "notice" becomes "NOT"; a shorter name such as "42" is kept whole.
      std::string upper = core::ToUpperAscii(name.substr(0, 3));
      Colour(line, upper, {}, no_color_);
    } else {
      Colour(line, style.abbreviation, style.colour, no_color_);
    }
    line += ' ';
  }
  if (const value::Value* m = fields.Find("message")) {
    line += ValueText(*m);
    line += ' ';
  }
  for (const auto& [key, item] : fields) {
    if (key == "time" || key == "level" || key == "message") continue;
    Colour(line, key + "=", kCyan, no_color_);
    line += ValueText(item);
    line += ' ';
  }
  // Drops the space that the last part left behind.
  line.resize(core::TrimRight(line, " ").size());
  line += '\n';
  auto r = out_->Write(line);
  if (!r) return r;
  // Reports the input's length, not that of the reformatted line, so the caller sees its own bytes
  // as consumed.
  return bytes.size();
}

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

}  // namespace platform::log
