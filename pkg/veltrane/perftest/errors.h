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
  std::optional<platform::value::Value> meta_raw;
  // The text printed under the detail, computed by UpdateErrorDetail.
  std::string formatted_error;
};

struct ErrorPayloadMeta {
  std::string message;
};

struct ErrorPayload {
  ErrorPayloadMeta meta;
  std::vector<ErrorDetail> errors;
};

// A failed request whose body was a readable payload.
class Error final : public platform::core::ErrorBase {
 public:
  explicit Error(ErrorPayload payload) : payload_(std::move(payload)) {}
  std::string Message() const override;
  const ErrorPayload& payload() const { return payload_; }

 private:
  ErrorPayload payload_;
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
// when the definition did not go through the bundler.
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
platform::core::Result<EvaluationErrorMeta> DecodeEvaluationErrorMeta(const std::optional<platform::value::Value>& meta);

// Maps every frame that is not internal through decoder, when there is one.
void UpdateStackFramesFromSourceMapper(std::vector<EvaluationStackFrame>& frames, const ErrorDecoder& decoder);

// Sets the text printed under a detail (or, for a detail with neither code
// nor title, its title). An E23 detail whose meta does not decode fails,
// naming the detail by its number (from 1).
platform::core::Status UpdateErrorDetail(const ErrorDecoder& decoder, ErrorDetail& detail, size_t number);

// Reads one detail from a decoded JSON value; unknown keys are ignored,
// members of the wrong type fail.
platform::core::Result<ErrorDetail> DecodeErrorDetail(const platform::value::Value& v);

// Decodes the first JSON value of body as a payload and formats each of its
// details with decoder.
platform::core::Result<ErrorPayload> UnmarshalErrorMeta(std::string_view body, const ErrorDecoder& decoder);

const platform::value::RecordType& DescribeRecord(const ErrorSource*);
const platform::value::RecordType& DescribeRecord(const ErrorDetail*);

}  // namespace veltrane::perftest
