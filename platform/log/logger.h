// A structured, levelled logger.
//
// Each event is one JSON object on one line: "level" first, then the fields
// in the order they were added (the logger's own context fields before the
// event's), then "time" when the logger stamps events, then "message".
//
//   Logger log(Stderr());
//   log = log.WithLevel(kDebug).WithTimestamp();
//   log.Info().Str("path", p).Int("size", n).Msg("wrote file");
//
// A Logger is a small value; copies share the destination. Events that
// would not be written cost one comparison: every adder on a disabled Event
// returns at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/log/level.h"
#include "platform/log/writer.h"
#include "platform/value/value.h"

namespace platform::log {

// How "time" is written: RFC 3339 text with the local offset (default), or an
// integer count of Unix seconds or milliseconds.
enum class TimeFormat : uint8_t { kRFC3339, kUnixSeconds, kUnixMs };
void SetTimeFormat(TimeFormat format);
TimeFormat GetTimeFormat();

// The clock of timestamps; replaceable for tests.
using Clock = std::function<std::chrono::system_clock::time_point()>;
void SetClock(Clock clock);

// Called when a destination fails to write; the default prints the failure
// on standard error. The code that logs never sees the failure.
void SetErrorHandler(std::function<void(const core::Error&)> handler);

class Logger;
class Fields;

// A value that writes itself as a log object. An error that implements it
// is logged as that object rather than as its text, so its fields (a
// status, a cause, a flag) reach the record.
class ObjectMarshaler {
 public:
  virtual ~ObjectMarshaler() = default;
  virtual void MarshalLogObject(Fields& f) const = 0;
};

// Writes an error under a key (what AnErr does). Replaceable, so that a
// library can have its own errors logged as objects without their types
// knowing the logger; a replacement hands the errors it does not know to
// the one it replaced.
using ErrorMarshaler = std::function<void(Fields& f, std::string_view key, const core::Error& err)>;
// The one in force: DefaultErrorMarshaler until replaced.
ErrorMarshaler GetErrorMarshaler();
// Set during start-up; a null function restores the default.
void SetErrorMarshaler(ErrorMarshaler marshaler);
// The error's own object when it is an ObjectMarshaler, else its text.
void DefaultErrorMarshaler(Fields& f, std::string_view key, const core::Error& err);

// Appends fields to an object being built; used for nested objects.
class Fields {
 public:
  Fields& Str(std::string_view key, std::string_view value);
  Fields& Int(std::string_view key, int64_t value);
  Fields& Bool(std::string_view key, bool value);
  Fields& Float(std::string_view key, double value);
  // Milliseconds with a fraction.
  Fields& Dur(std::string_view key, std::chrono::nanoseconds value);
  Fields& Any(std::string_view key, const value::Value& value);
  // An already encoded JSON value, written as is.
  Fields& RawJSON(std::string_view key, std::string_view json);
  // A nested object whose fields fn adds.
  Fields& Object(std::string_view key, const std::function<void(Fields&)>& fn);
  // The error under key as the error marshaler in force writes it (by
  // default its own object when it is an ObjectMarshaler, otherwise its
  // text); nothing for an empty error.
  Fields& AnErr(std::string_view key, const core::Error& err);

 protected:
  friend class Event;
  friend class Logger;
  void Key(std::string_view key);
  std::string buf_;
  bool enabled_ = true;
};

// One event being built. It is written by Msg, Msgf or Send; an Event that is
// dropped unsent writes nothing.
class Event : public Fields {
 public:
  Event(Event&&) = default;
  Event& operator=(Event&&) = default;

  bool Enabled() const { return enabled_; }

  Event& Str(std::string_view key, std::string_view v) { return Chain(&Fields::Str, key, v); }
  Event& Int(std::string_view key, int64_t v) { return Chain(&Fields::Int, key, v); }
  Event& Bool(std::string_view key, bool v) { return Chain(&Fields::Bool, key, v); }
  Event& Float(std::string_view key, double v) { return Chain(&Fields::Float, key, v); }
  Event& Dur(std::string_view key, std::chrono::nanoseconds v) { return Chain(&Fields::Dur, key, v); }
  Event& Any(std::string_view key, const value::Value& v);
  Event& RawJSON(std::string_view key, std::string_view json);
  Event& Object(std::string_view key, const std::function<void(Fields&)>& fn);
  // "error" holding the error as AnErr writes it.
  Event& Err(const core::Error& err);
  Event& AnErr(std::string_view key, const core::Error& err);

  void Msg(std::string_view message);
  void Send() { Msg({}); }

 private:
  friend class Logger;
  Event(std::shared_ptr<Writer> writer, Level level, bool timestamp, std::string_view context);
  template <class F, class V>
  Event& Chain(F f, std::string_view key, V v) {
    if (enabled_) (this->*f)(key, v);
    return *this;
  }

  std::shared_ptr<Writer> writer_;
  Level level_ = kNoLevel;
  bool timestamp_ = false;
};

class Logger {
 public:
  // A logger that writes nothing.
  Logger() = default;
  // Level kTrace (everything the gate lets through), no timestamps.
  explicit Logger(WriterPtr writer);

  Logger WithLevel(Level level) const;
  Logger WithTimestamp() const;
  // A child logger whose events all carry the fields fn adds.
  Logger With(const std::function<void(Fields&)>& fn) const;
  Logger WithWriter(WriterPtr writer) const;

  Level GetLevel() const { return level_; }
  const WriterPtr& writer() const { return writer_; }
  // Whether an event at level would be written.
  bool Enabled(Level level) const;

  Event Trace() const { return At(kTrace); }
  Event Debug() const { return At(kDebug); }
  Event Info() const { return At(kInfo); }
  Event Warn() const { return At(kWarn); }
  Event Error() const { return At(kError); }
  // Fatal and panic events are written like any other; ending the process
  // is left to the caller.
  Event Fatal() const { return At(kFatal); }
  Event Panic() const { return At(kPanic); }
  // An event without a level (no "level" key).
  Event Log() const { return At(kNoLevel); }
  Event At(Level level) const;

 private:
  WriterPtr writer_;
  Level level_ = kTrace;
  bool timestamp_ = false;
  std::string context_;  // encoded context fields, each with a leading comma
};

// The process-wide logger (standard error, level trace, with timestamps,
// until replaced). Set during start-up; reading it afterwards is safe.
Logger Global();
void SetGlobal(Logger logger);

// Loggers carried by a context.
core::Context WithLogger(const core::Context& ctx, Logger logger);
// The context's logger; the default context logger when it carries none.
Logger FromContext(const core::Context& ctx);
// The logger of contexts that carry none: a disabled logger until a program
// sets one (commands set their process logger, so code deep in a call logs
// where the rest of the program does).
void SetDefaultContextLogger(Logger logger);

}  // namespace platform::log
