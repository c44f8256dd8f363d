// Helpers shared by the files of the function library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/template/sprig.h"
#include "platform/value/value.h"

namespace platform::tmpl::sprig {

using value::Kind;
using value::List;
using value::NumType;

inline constexpr ArgType kAny = ArgType::kAny;
inline constexpr ArgType kStr = ArgType::kString;
inline constexpr ArgType kInt = ArgType::kInt;
inline constexpr ArgType kMap = ArgType::kMap;
inline constexpr ArgType kBool = ArgType::kBool;

// Registers a function under one or more names.
void Add(FuncMap& m, std::initializer_list<std::string_view> names, std::vector<ArgType> params, Function::Call call,
         bool variadic = false);

// Go's fmt.Sprint("%v") of one value ("<nil>" for nil), and sprig's strval.
std::string StrVal(const Value& v);
// spf13/cast conversions; unconvertible input gives 0.
int64_t ToInt64(const Value& v);
double ToFloat64(const Value& v);
// sprig's empty(): nil, false, 0, "", and empty lists and maps.
bool Empty(const Value& v);
// Go's reflect Kind name of a value ("string", "slice", "map", "ptr").
std::string KindName(const Value& v);

Value Int64(int64_t v);
Value Int(int64_t v);
// A Go []string.
Value Strings(const std::vector<std::string>& items);
// Go's []string view of a value (sprig's strslice).
std::vector<std::string> StrSlice(const Value& v);

// The error a Go function gives when it dereferences a nil list or map.
core::Error NilDereference();

// Converts a float to int64 as Go does on amd64 (NaN and out-of-range
// values give the minimum), without C++'s undefined behaviour.
int64_t FloatToInt64(double f);

// sprig's untilStep: the integers from start towards stop by step.
core::Result<Value> UntilStep(int64_t start, int64_t stop, int64_t step);

void AddStringFunctions(FuncMap& m, const SprigOptions& o);
void AddListFunctions(FuncMap& m, const SprigOptions& o);
void AddDictFunctions(FuncMap& m, const SprigOptions& o);
void AddMathFunctions(FuncMap& m, const SprigOptions& o);
void AddDefaultFunctions(FuncMap& m, const SprigOptions& o);
void AddEncodingFunctions(FuncMap& m, const SprigOptions& o);
void AddRegexFunctions(FuncMap& m, const SprigOptions& o);
void AddDateFunctions(FuncMap& m, const SprigOptions& o);
void AddMiscFunctions(FuncMap& m, const SprigOptions& o);

}  // namespace platform::tmpl::sprig
