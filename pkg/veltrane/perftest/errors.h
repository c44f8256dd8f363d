// The load-testing service's failure payload and its error details, the
// JavaScript evaluation errors some details carry, and the lookup that maps
// their stack frames from a bundle back to the user's own files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/veltrane/vlerrors/vlerrors.h"
#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace veltrane::perftest {

// A JSON member the program only carries, kept as it was received: written
// back with its members in the order they came (Go's json.RawMessage keeps
// its text), read as its value by templates.
struct ReceivedJSON {
  ReceivedJSON() = default;
  ReceivedJSON(platform::value::Value v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  platform::value::Value value;
};

struct ErrorSource {
  std::string pointer;  // a JSON pointer into the request document
};

// One entry of a failure's "errors", or one warning of an upload.
struct ErrorDetail {
  std::string code;  // "E0", "E23", ...
  ErrorSource source;
  std::string title;
  std::string detail;
  // The "meta" member as sent (none when absent), decoded only for E23.
  std::optional<ReceivedJSON> meta_raw;
  // The text printed under the detail, computed by UpdateErrorDetail.
  std::string formatted_error;
};

struct ErrorPayloadMeta {
  std::string message;
};

struct ErrorPayload {
  ErrorPayloadMeta meta;
  std::vector<ErrorDetail> errors;
  // The first detail that could not be formatted; the others are, so that
  // one bad detail does not hide those that can be read.
  platform::core::Status unreadable;
};

// A failed request whose body was a readable payload. answer says what the
// answer was ("403 Forbidden", and the service's words when it sent any):
// it stands in for the payload's message when that is empty, so that a
// failure is never told as nothing.
class Error final : public platform::core::ErrorBase {
 public:
  explicit Error(ErrorPayload payload, std::string answer = "")
      : payload_(std::move(payload)), answer_(std::move(answer)) {}
  std::string Message() const override;
  const ErrorPayload& payload() const { return payload_; }
  // The payload's message, or what the answer was when it has none.
  std::string Headline() const;

 private:
  ErrorPayload payload_;
  std::string answer_;
};

// The one value every operation returns for a 401 answer ("received status
// code 401"); the shell reports it as a missing token.
const platform::core::Error& UnauthorizedError();

// Where a position of a bundle came from in the user's files.
struct SourcePosition {
  std::string file;
  std::string name;  // the symbol, empty when the map names none
  int64_t line = 0;
  int64_t column = 0;
};

// The lookup from a generated line and column to the user's sources; empty
// when the definition did not go through the bundler. It counts as source
// maps do: lines from 1, columns from 0, asked and answered. The service's
// stack frames count columns from 1, as editors do, so
// UpdateStackFramesFromSourceMapper converts on the way in and out.
using ErrorDecoder = std::function<std::optional<SourcePosition>(int64_t line, int64_t column)>;

struct EvaluationStackFrame {
  std::string context;
  std::string file;
  int64_t line = 0;
  int64_t column = 0;
  bool eval = false;
  bool anonymous = false;
  bool internal = false;
};

// The "meta" of an E23 detail: a JavaScript error with its stack.
struct EvaluationErrorMeta {
  std::string message;
  std::string raw_stack;
  std::string name;
  std::vector<EvaluationStackFrame> stack;

  // "Name: message" and one "    at ..." line per frame, each ending in a
  // line end.
  std::string String() const;
};

// Decodes an E23 "meta" member; an absent one fails as empty input does.
platform::core::Result<EvaluationErrorMeta> DecodeEvaluationErrorMeta(const std::optional<ReceivedJSON>& meta);

// Maps every frame that is not internal through decoder, when there is one;
// frames keep counting columns from 1.
void UpdateStackFramesFromSourceMapper(std::vector<EvaluationStackFrame>& frames, const ErrorDecoder& decoder);

// Sets the text printed under a detail (or, for a detail with neither code
// nor title, its title). An E23 detail whose meta does not decode fails,
// naming the detail by its number (from 1).
platform::core::Status UpdateErrorDetail(const ErrorDecoder& decoder, ErrorDetail& detail, size_t number);

// Reads one detail from a decoded JSON value; unknown keys are ignored,
// members of the wrong type fail.
platform::core::Result<ErrorDetail> DecodeErrorDetail(const platform::value::Value& v);

// Decodes the first JSON value of body as a payload and formats each of its
// details with decoder (a detail that cannot be is kept unformatted and
// named in the payload's unreadable).
platform::core::Result<ErrorPayload> UnmarshalErrorMeta(std::string_view body, const ErrorDecoder& decoder);

const platform::value::RecordType& DescribeRecord(const ErrorSource*);
const platform::value::RecordType& DescribeRecord(const ErrorDetail*);

}  // namespace veltrane::perftest

namespace platform::value {

template <>
struct ValueCodec<veltrane::perftest::ReceivedJSON> : detail::ScalarCodec {
  static Value Get(const veltrane::perftest::ReceivedJSON& r, const Holder&) { return r.value; }
  static core::Status Set(veltrane::perftest::ReceivedJSON& r, const Value& v, BindState&) {
    r.value = v;
    return {};
  }
  // Objects member by member in their order, where the Value walk would
  // sort their keys.
  static core::Status Write(const veltrane::perftest::ReceivedJSON& r, DataWriter& w);
  static bool IsZero(const veltrane::perftest::ReceivedJSON& r) { return r.value.IsNull(); }
  static std::string GoType() { return "json.RawMessage"; }
};

}  // namespace platform::value
