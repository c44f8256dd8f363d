/*
 * Turns parsed flags and an environment into a working logger. NewLeveledLog separates the main
 * destination from any extra ones, gives the main one console formatting when it is a terminal,
 * wraps it in the filter for the user's private events, and then fans out to the extras without
 * that filter. The level and colour choices each walk flags in a fixed order and fall back to an
 * environment-only function when none decides.
 */
#include "ravenlog/leveled_log.h"

#include <charconv>
#include <string>

#include "platform/core/ascii.h"
#include "platform/core/strconv.h"
#include "platform/log/console.h"

namespace ravenlog {
namespace {

// Hands every event, "userinfo" included, to a destination that cannot tell
// levels apart.
class AllLevels final : public log::LevelWriter {
 public:
  explicit AllLevels(log::WriterPtr next) : next_(std::move(next)) {}
  core::Result<size_t> Write(std::string_view bytes) override { return next_->Write(bytes); }
  core::Result<size_t> WriteLevel(Level, std::string_view bytes) override { return next_->Write(bytes); }

 private:
  log::WriterPtr next_;
};

}  // namespace

core::Result<size_t> NoUserInfoWriter::WriteLevel(Level level, std::string_view bytes) {
  // Claims the full length, so the caller sees a dropped event as a completed write, not a short
  // one.
  if (level == kUserInfo) return bytes.size();
  if (log::LevelWriter* lw = log::AsLevelWriter(next_.get())) return lw->WriteLevel(level, bytes);
  return next_->Write(bytes);
}

Level LogLevelEnv(const core::Environment& env) {
  // Unset or unreadable text counts as false: "yes" does not parse, so DEBUG=yes sets no level.
  auto is_true = [&env](std::string_view name) { return platform::core::ParseBool(env.Get(name)).value_or(false); };
  if (is_true("TRACE")) return log::kTrace;
  if (is_true("DEBUG")) return log::kDebug;
  return log::kNoLevel;
}

Level LogLevel(const platform::cli::FlagSet* flags, const core::Environment& env) {
  if (!flags) return LogLevelEnv(env);
  for (const char* name : {"log-level", "quiet", "verbose", "debug", "v"}) {
    const platform::cli::Flag* f = flags->Lookup(name);
    if (!f || !f->value) continue;
    // A LevelValue decides even when the user did not give the flag: its default is returned and
    // later names are not looked at.
    if (auto* lv = dynamic_cast<const LevelValue*>(f->value.get())) return lv->level();
    std::string type = f->value->Type();
    std::string text = f->value->String();
    if (type == "bool") {
      if (platform::core::ParseBool(text).value_or(false)) {
        std::string_view n = name;
        if (n == "debug" || n == "verbose") return log::kDebug;
        if (n == "quiet") return log::kFatal;
      }
    } else if (type == "count") {
      // The whole text must be a number, else the next flag is tried. A count of 0 still decides,
      // giving error; 2 gives info and 4 or more gives trace.
      int count = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
      if (ec == std::errc() && end == text.data() + text.size()) {
        if (count <= 0) return log::kError;
        if (count == 1) return log::kWarn;
        if (count == 2) return log::kInfo;
        if (count == 3) return log::kDebug;
        return log::kTrace;
      }
    } else if (type == "level") {
      LevelValue parsed;
      // Set returns a true value on failure, so the negation means the text parsed.
      if (!parsed.Set(text)) return parsed.level();
    }
  }
  return LogLevelEnv(env);
}

bool NoColorEnv(const core::Environment& env) {
  if (env.Has("NO_COLOR")) return true;
  // Any value but "0", even an empty one, forces colour before CLICOLOR and TERM are read.
  if (auto force = env.Lookup("CLICOLOR_FORCE"); force && *force != "0") return false;
  if (auto c = env.Lookup("CLICOLOR"); c && *c == "0") return true;
  return env.Get("TERM").find("color") == std::string_view::npos;
}

bool NoColor(const platform::cli::FlagSet* flags, const core::Environment& env) {
  if (!flags) return NoColorEnv(env);
  if (const platform::cli::Flag* f = flags->Lookup("color"); f && f->value) {
    std::string v = platform::core::ToLowerAscii(f->value->String());
    if (v.empty() || v == "auto") return NoColorEnv(env);
    return v == "0" || v == "off" || v == "false" || v == "never";
  }
  // A false value here does not force colour; it leaves the choice to the environment.
  for (const char* name : {"nocolor", "no-color"}) {
    const platform::cli::Flag* f = flags->Lookup(name);
    if (f && f->value && f->value->Type() == "bool" && platform::core::ParseBool(f->value->String()).value_or(false))
      return true;
  }
  return NoColorEnv(env);
}

log::WriterPtr ConsoleWriter(log::WriterPtr destination, const platform::cli::FlagSet* flags,
                             const core::Environment& env) {
  if (!log::IsTerminal(destination->Fd())) return destination;
  return std::make_shared<log::ConsoleWriter>(destination, NoColor(flags, env));
}

log::Logger NewLeveledLog(const platform::cli::FlagSet* flags, log::WriterPtr destination,
                          const core::Environment& env) {
  log::WriterPtr primary = destination;
  std::vector<log::WriterPtr> extras;
  if (auto* multi = dynamic_cast<log::MultiLevelWriter*>(destination.get())) {
    const auto& writers = multi->writers();
    // front() needs at least one writer, so an empty list gets a destination that discards.
    if (writers.empty()) {
      primary = std::make_shared<log::DiscardWriter>();
    } else {
      primary = writers.front();
      extras.assign(writers.begin() + 1, writers.end());
    }
  }
  if (!primary) primary = std::make_shared<log::DiscardWriter>();
  // The filter sits outside the console form, so private events are dropped before they are
  // formatted.
  log::WriterPtr out = std::make_shared<NoUserInfoWriter>(ConsoleWriter(primary, flags, env));
  if (!extras.empty()) {
    std::vector<log::WriterPtr> all{out};
    for (auto& w : extras) {
      all.push_back(log::AsLevelWriter(w.get()) ? w : std::make_shared<AllLevels>(w));
    }
    out = std::make_shared<log::MultiLevelWriter>(std::move(all));
  }
  return log::Logger(out).WithLevel(LogLevel(flags, env)).WithTimestamp();
}

}  // namespace ravenlog
