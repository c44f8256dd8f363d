// Number and boolean text as Go's strconv package reads it, with its error
// texts, so that flag values and template arguments are read, and refused,
// the way users know from the tools they already use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::core {

// The causes of a number-reading failure (Go's strconv.ErrSyntax and
// ErrRange): Is(err, kErrRange) tells an overflow from bad text.
extern const Error kErrSyntax;  // "invalid syntax"
extern const Error kErrRange;   // "value out of range"

// A failure of the number readers below (Go's strconv.NumError):
// `strconv.ParseInt: parsing "x": invalid syntax`.
class NumError final : public ErrorBase {
 public:
  NumError(std::string func, std::string num, Error err)
      : func_(std::move(func)), num_(std::move(num)), err_(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Unwrap() const override { return {err_}; }
  const std::string& func() const { return func_; }
  // The text that did not read.
  const std::string& num() const { return num_; }
  const Error& err() const { return err_; }

 private:
  std::string func_, num_;
  Error err_;
};

// Go's strconv.ParseInt(text, 0, bits): base prefixes 0x, 0o, 0b and a
// leading 0 for octal, underscores between digits. Errors read
// `strconv.ParseInt: parsing "x": invalid syntax` (or value out of range).
Result<int64_t> ParseInt(std::string_view text, int bits);
// Go's strconv.ParseUint(text, 0, bits).
Result<uint64_t> ParseUint(std::string_view text, int bits);
// Go's strconv.ParseFloat(text, 64); a value too small to represent reads
// as zero, as in Go, and only overflow is out of range.
Result<double> ParseFloat(std::string_view text);
// The double nearest to the text of a number that is known to be well
// formed (digits the program made itself, or text ParseFloat has checked):
// decimal with an optional fraction and exponent, or hexadecimal with a
// "p" exponent. Beyond the range it is infinite; below it zero or a
// subnormal, as Go rounds.
double NearestFloat(std::string_view number_text);
// Whether underscores in a number's text sit only between digits or after
// a base prefix (Go's number syntax; a sign may lead).
bool UnderscoreOK(std::string_view s);
// Go's strconv.ParseBool: 1 t T TRUE true True 0 f F FALSE false False.
Result<bool> ParseBool(std::string_view text);

}  // namespace platform::core
