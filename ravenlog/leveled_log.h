// How the program's logger is built from flags and the environment.
//
// The level comes from the first of the flags "log-level", "quiet",
// "verbose", "debug" and "v" that decides, else from TRACE and DEBUG. Output
// to a terminal is the console form (coloured unless the colour rules say
// otherwise); anything else gets one JSON object per line. Events at the
// "userinfo" level never reach the main destination.
#pragma once

#include "platform/cli/flag_set.h"
#include "platform/core/environment.h"
#include "platform/log/logger.h"
#include "ravenlog/level.h"

namespace ravenlog {

namespace log = platform::log;

// flags may be null; env holds the variables the level and colour rules
// read (TRACE, DEBUG, NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM).
log::Logger NewLeveledLog(const platform::cli::FlagSet* flags, log::WriterPtr destination,
                          const core::Environment& env);

Level LogLevel(const platform::cli::FlagSet* flags, const core::Environment& env);
Level LogLevelEnv(const core::Environment& env);
bool NoColor(const platform::cli::FlagSet* flags, const core::Environment& env);
bool NoColorEnv(const core::Environment& env);
// The console form over a terminal, the destination itself otherwise.
log::WriterPtr ConsoleWriter(log::WriterPtr destination, const platform::cli::FlagSet* flags,
                             const core::Environment& env);

// Drops "userinfo" events; everything else passes unchanged.
class NoUserInfoWriter final : public log::LevelWriter {
 public:
  explicit NoUserInfoWriter(log::WriterPtr next) : next_(std::move(next)) {}
  core::Result<size_t> Write(std::string_view bytes) override { return next_->Write(bytes); }
  core::Result<size_t> WriteLevel(Level level, std::string_view bytes) override;
  int Fd() const override { return next_->Fd(); }

 private:
  log::WriterPtr next_;
};

}  // namespace ravenlog
