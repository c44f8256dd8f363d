/*
 * Turns the model's small value types into text and back, and binds them to the platform's
 * records. Number and Time parse through their own Parse, Duration through the duration package,
 * and their codecs' Set functions assign the target after parsing has succeeded, so a failed bind
 * leaves the old value in place. RawJSON goes another way: its codec keeps the JSON text where the
 * writer can take it and falls back to a parsed value otherwise.
 */
#include "veltrane-sdk/pkg/model/values.h"

#include <limits>

#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "veltrane-sdk/pkg/duration/duration.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace value = platform::value;

core::Result<Number> Number::Parse(std::string_view text) {
  core::Result<platform::decimal::Decimal> d = platform::decimal::Decimal::Parse(text);
  if (!d) return core::Fail(d.error());
  return Number(std::move(*d));
}

std::string NumberString(const OptionalNumber& n) { return n ? n->String() : "<nil>"; }

// Just the seconds are filled in; the other parts of the TimeValue keep their defaults.
value::TimeValue Time::ToTime() const {
  value::TimeValue t;
  t.unix_seconds = seconds;
  return t;
}

std::string Time::String() const { return core::Time::Unix(seconds).UTC().Format(core::kRFC3339); }

core::Result<Time> Time::Parse(std::string_view text) {
  core::Result<core::Time> t = core::Parse(core::kRFC3339, text);
  if (!t) return core::Fail(t.error());
  // Unix() counts from the epoch whatever the offset was, so "2024-05-01T10:00:00+02:00" and
  // "2024-05-01T08:00:00Z" both give 1714550400.
  return Time{t->Unix()};
}

std::string Duration::String() const { return duration::FormatTime(span); }

RawJSON RawJSON::Text(std::string_view text) {
  RawJSON r{value::Value(text)};
  // The constructor leaves the flag false, and without it the text would count as a JSON string
  // value.
  r.is_text_ = true;
  return r;
}

namespace {
// Any depth: the texts were found well formed, at the depth their document
// allowed, before they were kept.
const platform::json::ReadOptions kKeptText{.numbers = platform::json::NumberMode::kExact,
                                            .max_depth = std::numeric_limits<size_t>::max()};
}  // namespace

value::Value RawJSON::value() const {
  if (!is_text_) return held_;
  // Parsed anew on each call, so a caller that needs the value repeatedly should keep the result.
  core::Result<value::Value> v = platform::json::Parse(held_.AsString(), kKeptText);
  return v ? std::move(*v) : value::Value();
}

}  // namespace veltrane_sdk::model

namespace platform::value {

core::Status ValueCodec<veltrane_sdk::model::Number>::Set(veltrane_sdk::model::Number& n, const Value& v, BindState&) {
  std::string text;
  // Number text is taken digit for digit, which is what lets 1.50 keep its trailing zero.
  if (v.IsNumberText())
    text = std::string(v.AsNumberText());
  else if (v.IsInt() || v.IsUint() || v.IsFloat())
    text = GoText(v);
  // A quoted number, null or anything else holds no digits to read.
  else
    return core::New("no digits read");
  core::Result<veltrane_sdk::model::Number> parsed = veltrane_sdk::model::Number::Parse(text);
  if (!parsed) return parsed.error();
  n = std::move(*parsed);
  return {};
}

core::Status ValueCodec<veltrane_sdk::model::Time>::Set(veltrane_sdk::model::Time& t, const Value& v,
                                                        BindState& state) {
  if (!v.IsString()) return detail::MismatchError(v, "string", state);
  core::Result<veltrane_sdk::model::Time> parsed = veltrane_sdk::model::Time::Parse(v.AsString());
  if (!parsed) return parsed.error();
  t = *parsed;
  return {};
}

core::Status ValueCodec<veltrane_sdk::model::Duration>::Set(veltrane_sdk::model::Duration& d, const Value& v,
                                                            BindState& state) {
  if (!v.IsString()) return detail::MismatchError(v, "string", state);
  core::Result<std::chrono::nanoseconds> span = veltrane_sdk::duration::ParseTime(v.AsString());
  if (!span) return span.error();
  d.span = *span;
  return {};
}

core::Status ValueCodec<veltrane_sdk::model::RawJSON>::Read(veltrane_sdk::model::RawJSON& r, DataReader& reader,
                                                            BindState& state) {
  std::string_view text;
  if (!reader.ReadRaw(text)) {
    Value v;
    // A Status tests true when it holds an error, so this leaves on failure.
    if (core::Status s = reader.ReadValue(v); s) return s;
    return Set(r, v, state);
  }
  if (json::CanWriteRaw(text)) {
    r = veltrane_sdk::model::RawJSON::Text(text);
    return {};
  }
  // Read from its text as the reader would have made it.
  core::Result<Value> v = json::Parse(text, veltrane_sdk::model::kKeptText);
  // Past this check, the assignment goes through the implicit constructor, which also resets
  // is_text_ to false.
  if (!v) return v.error();
  r = std::move(*v);
  return {};
}

core::Status ValueCodec<veltrane_sdk::model::RawJSON>::Write(const veltrane_sdk::model::RawJSON& r, DataWriter& w) {
  std::string_view text = r.text();
  // text() is empty when a parsed value is held, so that case, like a refusal by Raw, falls to
  // WriteValue.
  if (!text.empty() && w.Raw(text)) return {};
  return w.WriteValue(r.value());
}

}  // namespace platform::value
