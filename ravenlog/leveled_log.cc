#include "ravenlog/leveled_log.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/log/console.h"

namespace ravenlog {
namespace {

const char* Env(const char* name) { return std::getenv(name); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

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

std::optional<bool> ParseBool(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") return false;
  return std::nullopt;
}

core::Result<size_t> NoUserInfoWriter::WriteLevel(Level level, std::string_view bytes) {
  if (level == kUserInfo) return bytes.size();
  if (log::LevelWriter* lw = log::AsLevelWriter(next_.get())) return lw->WriteLevel(level, bytes);
  return next_->Write(bytes);
}

Level LogLevelEnv() {
  auto is_true = [](const char* name) {
    const char* v = Env(name);
    return v && ParseBool(v).value_or(false);
  };
  if (is_true("TRACE")) return log::kTrace;
  if (is_true("DEBUG")) return log::kDebug;
  return log::kNoLevel;
}

Level LogLevel(const platform::cli::FlagSet* flags) {
  if (!flags) return LogLevelEnv();
  for (const char* name : {"log-level", "quiet", "verbose", "debug", "v"}) {
    const platform::cli::Flag* f = flags->Lookup(name);
    if (!f || !f->value) continue;
    if (auto* lv = dynamic_cast<const LevelValue*>(f->value.get())) return lv->level();
    std::string type = f->value->Type();
    std::string text = f->value->String();
    if (type == "bool") {
      if (ParseBool(text).value_or(false)) {
        std::string_view n = name;
        if (n == "debug" || n == "verbose") return log::kDebug;
        if (n == "quiet") return log::kFatal;
      }
    } else if (type == "count") {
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
      if (!parsed.Set(text)) return parsed.level();
    }
  }
  return LogLevelEnv();
}

bool NoColorEnv() {
  if (Env("NO_COLOR")) return true;
  if (const char* force = Env("CLICOLOR_FORCE"); force && std::string_view(force) != "0") return false;
  if (const char* c = Env("CLICOLOR"); c && std::string_view(c) == "0") return true;
  const char* term = Env("TERM");
  return !(term && std::string_view(term).find("color") != std::string_view::npos);
}

bool NoColor(const platform::cli::FlagSet* flags) {
  if (!flags) return NoColorEnv();
  if (const platform::cli::Flag* f = flags->Lookup("color"); f && f->value) {
    std::string v = Lower(f->value->String());
    if (v.empty() || v == "auto") return NoColorEnv();
    return v == "0" || v == "off" || v == "false" || v == "never";
  }
  for (const char* name : {"nocolor", "no-color"}) {
    const platform::cli::Flag* f = flags->Lookup(name);
    if (f && f->value && f->value->Type() == "bool" && ParseBool(f->value->String()).value_or(false)) return true;
  }
  return NoColorEnv();
}

log::WriterPtr ConsoleWriter(log::WriterPtr destination, const platform::cli::FlagSet* flags) {
  if (!log::IsTerminal(destination->Fd())) return destination;
  return std::make_shared<log::ConsoleWriter>(destination, NoColor(flags));
}

log::Logger NewLeveledLog(const platform::cli::FlagSet* flags, log::WriterPtr destination) {
  Init();
  log::WriterPtr primary = destination;
  std::vector<log::WriterPtr> extras;
  if (auto* multi = dynamic_cast<log::MultiLevelWriter*>(destination.get())) {
    const auto& writers = multi->writers();
    if (writers.empty()) {
      primary = std::make_shared<log::DiscardWriter>();
    } else {
      primary = writers.front();
      extras.assign(writers.begin() + 1, writers.end());
    }
  }
  if (!primary) primary = std::make_shared<log::DiscardWriter>();
  log::WriterPtr out = std::make_shared<NoUserInfoWriter>(ConsoleWriter(primary, flags));
  if (!extras.empty()) {
    std::vector<log::WriterPtr> all{out};
    for (auto& w : extras) {
      all.push_back(log::AsLevelWriter(w.get()) ? w : std::make_shared<AllLevels>(w));
    }
    out = std::make_shared<log::MultiLevelWriter>(std::move(all));
  }
  return log::Logger(out).WithLevel(LogLevel(flags)).WithTimestamp();
}

}  // namespace ravenlog
