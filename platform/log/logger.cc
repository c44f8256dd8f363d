/*
 * Builds JSON log lines as text. A Logger decides whether a level passes and gives the Event its
 * writer and encoded context; the Event appends fields to one buffer, and Msg closes the object
 * and writes it. Fields does the encoding for events, nested objects and logger contexts alike.
 * The process-wide settings share one mutex, except the time format, which is atomic.
 */
#include "platform/log/logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/core/format.h"
#include "platform/core/time.h"
#include "platform/json/writer.h"

namespace platform::log {
namespace {

std::atomic<TimeFormat> g_time_format{TimeFormat::kRFC3339};

struct Settings {
  std::mutex mu;
  Clock clock;
  std::function<void(const core::Error&)> on_error;
  Logger global = Logger(Stderr()).WithTimestamp();
  Logger context_default;  // disabled until a program names one
  ErrorMarshaler error_marshaler;
};

// Built on first use, so the settings exist even for code that logs during static initialisation.
Settings& S() {
  static Settings s;
  return s;
}

std::chrono::system_clock::time_point NowTime() {
  Settings& s = S();
  std::lock_guard lock(s.mu);
  // The clock runs with the mutex held, so a replacement must not log with timestamps or call
  // Global, FromContext or the setters that take this lock: it would deadlock.
  return s.clock ? s.clock() : std::chrono::system_clock::now();
}

void ReportWriteError(const core::Error& err) {
  std::function<void(const core::Error&)> handler;
  {
    std::lock_guard lock(S().mu);
    // The handler is copied and then called with the lock released, so it may itself log or
    // replace settings.
    handler = S().on_error;
  }
  if (handler) {
    handler(err);
  } else {
    std::fprintf(stderr, "log: could not write event: %s\n", err.Message().c_str());
  }
}

void AppendTime(std::string& out) {
  auto now = NowTime();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  switch (g_time_format.load(std::memory_order_relaxed)) {
    case TimeFormat::kUnixMs: out += std::to_string(ns / 1'000'000); return;
    case TimeFormat::kUnixSeconds: out += std::to_string(ns / 1'000'000'000); return;
    case TimeFormat::kRFC3339: {
      // Time::Unix takes whole seconds and the nanoseconds left over.
      core::Time t = core::Time::Unix(ns / 1'000'000'000, ns % 1'000'000'000);
      json::AppendString(out, t.Format(core::kRFC3339), false);
      return;
    }
  }
}

// The address of the static serves as the context key, so it cannot collide with a key made the
// same way elsewhere.
const void* LoggerKey() {
  static const char key = 0;
  return &key;
}

}  // namespace

void SetTimeFormat(TimeFormat format) { g_time_format.store(format, std::memory_order_relaxed); }
TimeFormat GetTimeFormat() { return g_time_format.load(std::memory_order_relaxed); }

void SetClock(Clock clock) {
  std::lock_guard lock(S().mu);
  S().clock = std::move(clock);
}

void SetErrorHandler(std::function<void(const core::Error&)> handler) {
  std::lock_guard lock(S().mu);
  S().on_error = std::move(handler);
}

void Fields::Key(std::string_view key) {
  // No comma goes before the first field. That is the case after an opening brace, or in an empty
  // buffer, which is how Logger::With starts a context. A complete JSON value never ends in an
  // opening brace, so the last character is enough to tell.
  if (!buf_.empty() && buf_.back() != '{') buf_ += ',';
  json::AppendString(buf_, key, false);
  buf_ += ':';
}

Fields& Fields::Str(std::string_view key, std::string_view value) {
  Key(key);
  json::AppendString(buf_, value, false);
  return *this;
}

Fields& Fields::Int(std::string_view key, int64_t value) {
  Key(key);
  buf_ += std::to_string(value);
  return *this;
}

Fields& Fields::Bool(std::string_view key, bool value) {
  Key(key);
  buf_ += value ? "true" : "false";
  return *this;
}

Fields& Fields::Float(std::string_view key, double value) {
  Key(key);
  // JSON has no literal for these; write them as strings, as Go loggers do.
  if (value != value) {
    buf_ += "\"NaN\"";
  } else if (value > 1.7976931348623157e308) {
    buf_ += "\"+Inf\"";
  } else if (value < -1.7976931348623157e308) {
    buf_ += "\"-Inf\"";
  } else {
    buf_ += core::FormatFloat(value, 'f', -1, 64);
  }
  return *this;
}

Fields& Fields::Dur(std::string_view key, std::chrono::nanoseconds value) {
  // 1500 microseconds are 1500000 ns, written as 1.5.
  return Float(key, static_cast<double>(value.count()) / 1e6);
}

Fields& Fields::Any(std::string_view key, const value::Value& value) {
  // Encoding goes to a separate string first, so a failure leaves no key or half-written value in
  // the buffer; the error's text is logged under the key instead.
  std::string encoded;
  json::WriteOptions options;
  options.escape_html = false;
  if (core::Status st = json::Append(encoded, value, options); st) {
    return Str(key, st.Message());
  }
  Key(key);
  buf_ += encoded;
  return *this;
}

// The text is not checked: it must be one complete JSON value, and a newline inside it would split
// the event over two lines.
Fields& Fields::RawJSON(std::string_view key, std::string_view json) {
  Key(key);
  buf_ += json;
  return *this;
}

Fields& Fields::Object(std::string_view key, const std::function<void(Fields&)>& fn) {
  Key(key);
  Fields inner;
  // The opening brace makes Key leave out the first comma; if fn adds nothing, the result is an
  // empty object.
  inner.buf_ = "{";
  fn(inner);
  buf_ += inner.buf_;
  buf_ += '}';
  return *this;
}

void DefaultErrorMarshaler(Fields& f, std::string_view key, const core::Error& err) {
  // Looks at the outermost error only, so an object error wrapped in another is logged as text.
  if (const auto* m = dynamic_cast<const ObjectMarshaler*>(err.get())) {
    f.Object(key, [m](Fields& inner) { m->MarshalLogObject(inner); });
    return;
  }
  f.Str(key, err.Message());
}

ErrorMarshaler GetErrorMarshaler() {
  std::lock_guard lock(S().mu);
  return S().error_marshaler ? S().error_marshaler : ErrorMarshaler(DefaultErrorMarshaler);
}

void SetErrorMarshaler(ErrorMarshaler marshaler) {
  std::lock_guard lock(S().mu);
  S().error_marshaler = std::move(marshaler);
}

Fields& Fields::AnErr(std::string_view key, const core::Error& err) {
  // An empty error leaves out the key as well, so callers can pass an error without testing it.
  if (!err) return *this;
  ErrorMarshaler marshal;
  {
    std::lock_guard lock(S().mu);
    // Copied out because the marshaler runs unlocked: an error that logs its cause comes back into
    // AnErr and takes this mutex again.
    marshal = S().error_marshaler;
  }
  if (marshal) {
    marshal(*this, key, err);
  } else {
    DefaultErrorMarshaler(*this, key, err);
  }
  return *this;
}

// A null writer marks a disabled event, which returns before it reserves a buffer or looks up the
// level's name.
Event::Event(std::shared_ptr<Writer> writer, Level level, bool timestamp, std::string_view context)
    : writer_(std::move(writer)), level_(level), timestamp_(timestamp) {
  enabled_ = writer_ != nullptr;
  if (!enabled_) return;
  buf_.reserve(256);
  buf_ = "{";
  std::string name = LevelName(level);
  if (!name.empty()) Fields::Str("level", name);
  if (!context.empty()) {
    // The stored context has no leading comma, so one is added unless the level key was left out
    // and the brace is still last.
    if (buf_.back() != '{') buf_ += ',';
    buf_ += context;
  }
}

Event& Event::Any(std::string_view key, const value::Value& v) {
  if (enabled_) Fields::Any(key, v);
  return *this;
}

Event& Event::RawJSON(std::string_view key, std::string_view json) {
  if (enabled_) Fields::RawJSON(key, json);
  return *this;
}

Event& Event::Object(std::string_view key, const std::function<void(Fields&)>& fn) {
  if (enabled_) Fields::Object(key, fn);
  return *this;
}

Event& Event::Err(const core::Error& err) { return AnErr("error", err); }

Event& Event::AnErr(std::string_view key, const core::Error& err) {
  if (enabled_) Fields::AnErr(key, err);
  return *this;
}

void Event::Msg(std::string_view message) {
  if (!enabled_) return;
  // Cleared first, so a second Msg or a late adder does nothing. From here on Event's own adders
  // are inert, which is why the code below calls Key and Fields::Str directly.
  enabled_ = false;  // an event is written once
  if (timestamp_) {
    Key("time");
    AppendTime(buf_);
  }
  if (!message.empty()) Fields::Str("message", message);
  buf_ += "}\n";
  // A level-aware writer also receives the level; others get only the bytes.
  LevelWriter* lw = AsLevelWriter(writer_.get());
  auto written = lw ? lw->WriteLevel(level_, buf_) : writer_->Write(buf_);
  if (!written) ReportWriteError(written.error());
}

Logger::Logger(WriterPtr writer) : writer_(std::move(writer)) {}

Logger Logger::WithLevel(Level level) const {
  Logger l = *this;
  l.level_ = level;
  return l;
}

Logger Logger::WithTimestamp() const {
  Logger l = *this;
  l.timestamp_ = true;
  return l;
}

Logger Logger::WithWriter(WriterPtr writer) const {
  Logger l = *this;
  l.writer_ = std::move(writer);
  return l;
}

Logger Logger::With(const std::function<void(Fields&)>& fn) const {
  Logger l = *this;
  Fields f;
  // Starts from the parent's fields, so nested children accumulate them. Adding component=cli to
  // an empty context stores "component":"cli" with no comma in front; the parent stays unchanged.
  f.buf_ = l.context_;
  fn(f);
  l.context_ = std::move(f.buf_);
  return l;
}

bool Logger::Enabled(Level level) const { return writer_ != nullptr && level >= level_ && level >= GlobalLevel(); }

// A level that does not pass gets a null writer, which makes the event disabled.
Event Logger::At(Level level) const { return Event(Enabled(level) ? writer_ : nullptr, level, timestamp_, context_); }

Logger Global() {
  std::lock_guard lock(S().mu);
  // Returns a copy, so events are built and written without holding the lock.
  return S().global;
}

void SetGlobal(Logger logger) {
  std::lock_guard lock(S().mu);
  S().global = std::move(logger);
}

core::Context WithLogger(const core::Context& ctx, Logger logger) {
  return core::WithValue(ctx, LoggerKey(), std::move(logger));
}

void SetDefaultContextLogger(Logger logger) {
  std::lock_guard lock(S().mu);
  S().context_default = std::move(logger);
}

Logger FromContext(const core::Context& ctx) {
  // The context's own logger is found without taking the lock; only the fallback is shared state.
  if (const Logger* l = ctx.ValueAs<Logger>(LoggerKey())) return *l;
  std::lock_guard lock(S().mu);
  return S().context_default;
}

}  // namespace platform::log
