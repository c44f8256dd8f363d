/*
 * Answers two questions from one table of type definitions: what a named type looks like with its
 * references filled in, and whether a value fits it. Both entry points wrap the name in a small
 * $ref schema and let a recursive function do the rest, Expand building a new schema and
 * Walk::Check following value and schema side by side. The table is parsed on first use and then
 * shared read-only. Walk keeps the current struct name and field path, which its errors report,
 * and restores both as it climbs back.
 */
#include "benchvale-controller/pkg/internal/meta/schema.h"

#include <string>

#include "platform/core/format_float.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"
#include "platform/json/reader.h"
#include "platform/kube/quantity.h"
#include "platform/value/record.h"

namespace benchvale_controller::internal::meta {

namespace core = platform::core;
namespace value = platform::value;
using value::Value;

namespace {

constexpr std::string_view kDefinitions =
#include "benchvale-controller/pkg/internal/meta/data/core_schemas.inc"
    ;

constexpr std::string_view kObjectMeta = "io.k8s.apimachinery.pkg.apis.meta.v1.ObjectMeta";
// An optional sign, a decimal number and at most one suffix or exponent: 1k, 1Ki and 2e3 match,
// while 1K does not.
constexpr std::string_view kQuantityPattern =
    R"(^(\+|-)?(([0-9]+(\.[0-9]*)?)|(\.[0-9]+))(([KMGTPE]i)|[numkMGTPE]|([eE](\+|-)?(([0-9]+(\.[0-9]*)?)|(\.[0-9]+))))?$)";

// Parsed once, on the first call, and kept for the life of the program, so pointers to definitions
// stay good during a walk. Text that does not parse to a map gives an empty table, in which no
// name is known.
const value::Map& Definitions() {
  static const Value defs = [] {
    auto v = platform::json::Parse(kDefinitions);
    return v && v->IsMap() ? *v : Value::MakeMap();
  }();
  return defs.AsMap();
}

const Value* Field(const Value& v, std::string_view key) { return v.IsMap() ? v.AsMap().Find(key) : nullptr; }

bool Flag(const Value& schema, std::string_view key) {
  const Value* f = Field(schema, key);
  return f && f->IsBool() && f->AsBool();
}

std::string_view Text(const Value& schema, std::string_view key) {
  const Value* f = Field(schema, key);
  return f && f->IsString() ? f->AsString() : std::string_view();
}

// Builds a fresh schema and leaves the table untouched. Each reference and each nested schema adds
// one to depth, so a definition that refers to itself ends in an empty schema past 64 instead of
// recursing without end.
Value Expand(const Value& schema, int depth) {
  if (depth > 64 || !schema.IsMap()) return Value::MakeMap();
  if (std::string_view ref = Text(schema, "$ref"); !ref.empty()) {
    const Value* def = Definitions().Find(ref);
    // Object metadata is cut off here, before its definition is followed; a reference to an
    // unknown name also becomes an open object. Keys standing beside $ref are dropped in either
    // case.
    if (ref == kObjectMeta || !def) return Value::MakeMap({{"type", "object"}});
    return Expand(*def, depth + 1);
  }
  if (Flag(schema, "x-kubernetes-int-or-string")) {
    // The result is built anew, so other keys of the source schema, the internal quantity flag
    // among them, do not reach the output.
    Value any = Value::MakeList({Value::MakeMap({{"type", "integer"}}), Value::MakeMap({{"type", "string"}})});
    Value out = Value::MakeMap({{"anyOf", any}, {"x-kubernetes-int-or-string", true}});
    if (Flag(schema, "quantity")) out.MutableMap().Set("pattern", Value::String(std::string(kQuantityPattern)));
    return out;
  }
  Value out = Value::MakeMap();
  for (const auto& [key, v] : schema.AsMap()) {
    std::string_view k = key.view();
    if (k == "properties") {
      Value props = Value::MakeMap();
      // Property names get their own loop, so a field that is itself called items is not mistaken
      // for the schema keyword.
      for (const auto& [name, sub] : v.AsMap()) props.MutableMap().Set(name.view(), Expand(sub, depth + 1));
      out.MutableMap().Set(k, std::move(props));
    } else if (k == "items" || k == "additionalProperties") {
      out.MutableMap().Set(k, Expand(v, depth + 1));
    } else {
      out.MutableMap().Set(k, v);
    }
  }
  return out;
}

// Go's name of the type a schema stands for.
std::string GoType(const Value& schema) {
  // Keeps the last two dotted parts: io.k8s.api.batch.v1.JobSpec gives v1.JobSpec.
  if (std::string_view ref = Text(schema, "$ref"); !ref.empty()) {
    size_t last = ref.rfind('.');
    size_t before = last == std::string_view::npos ? std::string_view::npos : ref.rfind('.', last - 1);
    return std::string(before == std::string_view::npos ? ref : ref.substr(before + 1));
  }
  if (Flag(schema, "quantity")) return "resource.Quantity";
  if (Flag(schema, "x-kubernetes-int-or-string")) return "intstr.IntOrString";
  std::string_view type = Text(schema, "type"), format = Text(schema, "format");
  // Element types nest, so a list of strings is []string; a list without items falls through to
  // []interface {}.
  if (type == "array") return "[]" + GoType(Field(schema, "items") ? *Field(schema, "items") : Value());
  if (type == "object") {
    const Value* extra = Field(schema, "additionalProperties");
    return extra ? "map[string]" + GoType(*extra) : "map[string]interface {}";
  }
  if (type == "integer") return format.empty() ? "int" : std::string(format);
  if (type == "boolean") return "bool";
  if (type == "string") return format == "date-time" ? "v1.Time" : "string";
  return "interface {}";
}

// The JSON word Go's decoder uses for a value ("number 1.5" for a number
// that no integer holds).
std::string What(const Value& v) {
  if (v.IsBool()) return "bool";
  if (v.IsString()) return "string";
  if (v.IsList()) return "array";
  if (v.IsMap()) return "object";
  // Null would end up here too, but Check returns on null before it reports anything.
  return "number";
}

struct Walk {
  std::string record;               // the innermost Go struct's name
  std::vector<std::string> fields;  // JSON names from the top

  core::Status Fail(const Value& v, const Value& schema) const {
    std::string path;
    for (const std::string& f : fields) path += (path.empty() ? "" : ".") + f;
    return core::MakeError<value::BindError>(What(v), GoType(schema), record, path);
  }

  // Accepts whole numbers that fit the format's width, 64 bits unless it is int32. As int32,
  // 2147483647 passes and 2147483648 fails as "number 2147483648". A float leaves digits empty and
  // so fails, with its own value in the message.
  core::Status Number(const Value& v, const Value& schema) const {
    std::string_view format = Text(schema, "format");
    int bits = format == "int32" ? 32 : 64;
    std::string digits = v.IsNumberText() ? std::string(v.AsNumberText())
                         : v.IsInt()      ? std::to_string(v.AsInt())
                         : v.IsUint()     ? std::to_string(v.AsUint())
                                          : std::string();
    if (!digits.empty() && core::ParseInt(digits, bits)) return {};
    std::string what = "number";
    if (v.IsFloat()) what += " " + core::FormatFloat(v.AsFloat(), 'g', -1, 64);
    if (!digits.empty()) what += " " + digits;
    std::string path;
    for (const std::string& f : fields) path += (path.empty() ? "" : ".") + f;
    return core::MakeError<value::BindError>(what, GoType(schema), record, path);
  }

  core::Status Check(const Value& v, const Value& schema, int depth) {
    // Past the depth limit the value is accepted unexamined, which ends the walk in a
    // self-referring definition.
    if (v.IsNull() || depth > 64) return {};
    if (std::string_view ref = Text(schema, "$ref"); !ref.empty()) {
      const Value* def = Definitions().Find(ref);
      if (!def) return {};
      // Tested before record changes, so a value that is no object is reported against the struct
      // that encloses it.
      if (!v.IsMap()) return Fail(v, schema);
      std::string outer = record;
      // Drops the package part, v1.JobSpec becoming JobSpec. The outer name is put back after the
      // call, since fields that follow belong to the outer struct again.
      record = GoType(schema).substr(GoType(schema).find('.') + 1);
      core::Status err = Check(v, *def, depth + 1);
      record = outer;
      return err;
    }
    // Has to come before the integer-or-string branch: a schema can carry both flags, and there
    // any string would pass without being parsed as a quantity.
    if (Flag(schema, "quantity")) {
      if (v.IsString()) {
        if (auto q = platform::kube::ParseQuantity(v.AsString()); !q) return q.error();
        return {};
      }
      return v.IsList() || v.IsMap() || v.IsBool() ? Fail(v, schema) : core::Status();
    }
    if (Flag(schema, "x-kubernetes-int-or-string")) {
      if (v.IsString()) return {};
      if (v.IsList() || v.IsMap() || v.IsBool()) return Fail(v, schema);
      // A plain number must fit 32 bits here, and the made-up schema makes the error name int32 as
      // the type.
      return Number(v, Value::MakeMap({{"type", "integer"}, {"format", "int32"}}));
    }
    if (Flag(schema, "x-kubernetes-preserve-unknown-fields")) return {};
    std::string_view type = Text(schema, "type");
    if (type == "string") {
      if (!v.IsString()) return Fail(v, schema);
      if (Text(schema, "format") == "date-time" && !value::ParseRfc3339(v.AsString())) {
        return core::New("parsing time " + core::Quote(v.AsString()) + " as a date-time failed");
      }
      return {};
    }
    if (type == "boolean") return v.IsBool() ? core::Status() : Fail(v, schema);
    if (type == "integer") {
      if (v.IsBool() || v.IsString() || v.IsList() || v.IsMap()) return Fail(v, schema);
      return Number(v, schema);
    }
    if (type == "array") {
      if (!v.IsList()) return Fail(v, schema);
      const Value* items = Field(schema, "items");
      if (!items) return {};
      // Only object keys go on the path, so a bad name in the second container is reported as
      // containers.name, with no index. A Status tests true when it holds an error, and the first
      // one ends the loop.
      for (const Value& item : v.AsList()) {
        if (core::Status err = Check(item, *items, depth + 1)) return err;
      }
      return {};
    }
    if (type == "object") {
      if (!v.IsMap()) return Fail(v, schema);
      const Value* props = Field(schema, "properties");
      const Value* extra = Field(schema, "additionalProperties");
      for (const auto& [key, item] : v.AsMap()) {
        const Value* sub = props && props->IsMap() ? props->AsMap().Find(key.view()) : nullptr;
        // A declared property wins; additionalProperties covers the remaining keys, as in a map of
        // labels.
        if (!sub) sub = extra;
        if (!sub) continue;  // Go's decoder ignores unknown fields
        fields.emplace_back(key.view());
        core::Status err = Check(item, *sub, depth + 1);
        // Popped before the error test, so the path is balanced on both ways out; the error was
        // made deeper down, while the name was still on it.
        fields.pop_back();
        if (err) return err;
      }
    }
    return {};
  }
};

}  // namespace

Value ExpandedSchema(std::string_view name) {
  // Expand would turn an unknown name into an open object, so the null result has to be decided
  // here.
  if (!Definitions().Find(name)) return Value();
  return Expand(Value::MakeMap({{"$ref", Value::String(std::string(name))}}), 0);
}

// A name without a definition lets the value pass, as Check then has nothing to hold it against.
core::Status CheckDecodes(const Value& v, std::string_view name) {
  Walk walk;
  return walk.Check(v, Value::MakeMap({{"$ref", Value::String(std::string(name))}}), 0);
}

}  // namespace benchvale_controller::internal::meta
