// Typed flag values: what a flag holds, how it reads the text a user typed,
// and how it prints itself in help.
//
// A value writes into a variable that the caller owns (a field of an options
// record, as command constructors bind them). Each type names itself the
// way users see it in help ("string", "strings", "duration") and reads text
// with the same rules and error texts as the Go tools.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::cli {

// The interface every flag value implements; a program implements it for
// its own value types (a validated selector, a point in time).
class Value {
 public:
  virtual ~Value() = default;
  // The current value as help shows it ("[a,b]" for lists).
  virtual std::string String() const = 0;
  // Reads one occurrence of the flag on the command line.
  virtual core::Status Set(std::string_view text) = 0;
  // The type name: "string", "bool", "stringSlice", "duration", ...
  virtual std::string Type() const = 0;
  // Whether the value is a boolean switch, whose zero default is "false".
  virtual bool IsBoolFlag() const { return false; }
};

// Builds the value for a variable of a supported type; the variable must
// outlive the flag. Each sets the variable to def first.
std::unique_ptr<Value> NewStringValue(std::string* target, std::string def);
std::unique_ptr<Value> NewBoolValue(bool* target, bool def);
std::unique_ptr<Value> NewIntValue(int* target, int def);
std::unique_ptr<Value> NewInt32Value(int32_t* target, int32_t def);
std::unique_ptr<Value> NewInt64Value(int64_t* target, int64_t def);
std::unique_ptr<Value> NewUint8Value(uint8_t* target, uint8_t def);
std::unique_ptr<Value> NewFloat64Value(double* target, double def);
std::unique_ptr<Value> NewDurationValue(std::chrono::nanoseconds* target, std::chrono::nanoseconds def);
// Comma-separated values read as CSV; the first occurrence replaces the
// default, later ones append.
std::unique_ptr<Value> NewStringSliceValue(std::vector<std::string>* target, std::vector<std::string> def);
// Like a string slice, but each occurrence is one element (no splitting).
std::unique_ptr<Value> NewStringArrayValue(std::vector<std::string>* target, std::vector<std::string> def);
// "k=v,k=v"; the first occurrence replaces the default, later ones merge.
std::unique_ptr<Value> NewStringToStringValue(std::map<std::string, std::string>* target,
                                              std::map<std::string, std::string> def);
// Counts occurrences ("-vvv" is 3); an explicit number sets the count.
std::unique_ptr<Value> NewCountValue(int* target, int def);

// The text of a list as help shows it: "[a,b]", elements quoted as CSV
// fields where they need it.
std::string FormatList(const std::vector<std::string>& items);
// Reads one CSV record ("a,\"b,c\"" gives a and "b,c").
core::Result<std::vector<std::string>> ReadCsvRecord(std::string_view text);

}  // namespace platform::cli
