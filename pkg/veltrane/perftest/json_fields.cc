/*
 * Reads single members of a decoded JSON object into typed targets. Member folds an absent member,
 * a null one and a container that is no object into one null pointer, and the readers treat that
 * pointer as success. A member of the wrong kind becomes the error built by Mismatch.
 * GoSyntaxError stands apart and rewords parse failures.
 */
#include "pkg/veltrane/perftest/json_fields.h"

#include "platform/json/reader.h"

namespace veltrane::perftest::internal {

namespace core = platform::core;
using platform::value::Value;

namespace {

const Value* Member(const Value& object, std::string_view key) {
  if (!object.IsMap()) return nullptr;
  const Value* v = object.AsMap().Find(key);
  return v && !v->IsNull() ? v : nullptr;
}

// A string found under "min" with where "BasicStatistics" reads "json: cannot unmarshal string
// into field BasicStatistics.min of type int".
core::Status Mismatch(const Value& v, std::string_view key, std::string_view where, std::string_view want) {
  return core::New("json: cannot unmarshal " + std::string(JSONKind(v)) + " into field " + std::string(where) + "." +
                   std::string(key) + " of type " + std::string(want));
}

}  // namespace

std::string_view JSONKind(const Value& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return "bool";
  if (v.IsNumeric()) return "number";
  if (v.IsString()) return "string";
  if (v.IsList()) return "array";
  return "object";
}

core::Status ReadString(const Value& object, std::string_view key, std::string& out, std::string_view where) {
  const Value* v = Member(object, key);
  if (!v) return {};
  if (!v->IsString()) return Mismatch(*v, key, where, "string");
  out = std::string(v->AsString());
  return {};
}

core::Status ReadInt(const Value& object, std::string_view key, int64_t& out, std::string_view where) {
  const Value* v = Member(object, key);
  if (!v) return {};
  // ToInt64 is asked of numbers only and may still yield nothing; both cases end in the same
  // mismatch, with out untouched.
  std::optional<int64_t> n = v->IsNumeric() ? v->ToInt64() : std::nullopt;
  if (!n) return Mismatch(*v, key, where, "int");
  out = *n;
  return {};
}

core::Status ReadBool(const Value& object, std::string_view key, bool& out, std::string_view where) {
  const Value* v = Member(object, key);
  if (!v) return {};
  if (!v->IsBool()) return Mismatch(*v, key, where, "bool");
  out = v->AsBool();
  return {};
}

core::Status ReadObject(const Value& object, std::string_view key, const Value*& out, std::string_view where) {
  out = Member(object, key);
  if (out && !out->IsMap()) {
    const Value* v = out;
    // Cleared before the error returns, so a caller never holds a value of the wrong kind; v keeps
    // it for the message.
    out = nullptr;
    return Mismatch(*v, key, where, "object");
  }
  return {};
}

platform::core::Error GoSyntaxError(const platform::core::Error& err, bool decoder) {
  const auto* syntax = platform::core::As<platform::json::SyntaxError>(err);
  if (!syntax) return err;
  std::string text = syntax->text();
  if (decoder && text == "unexpected end of JSON input") text = "unexpected EOF";
  return platform::core::WithCause(text, err);
}

}  // namespace veltrane::perftest::internal
