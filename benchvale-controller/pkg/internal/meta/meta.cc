/*
 * Reaches into a manifest held as data and hands back places to write or text to read. The map and
 * list accessors can add to the parent they are given, and their pointers lead into it, so a
 * caller tests the result first and then edits the manifest in place.
 */
#include "benchvale-controller/pkg/internal/meta/meta.h"

namespace benchvale_controller::internal::meta {

namespace core = platform::core;
using platform::value::List;
using platform::value::Map;
using platform::value::Value;

void AddLabel(Value& object, std::string_view key, std::string_view value) {
  Map& metadata = object.MutableMap()["metadata"].MutableMap();
  Value& labels = metadata["labels"];
  labels.MutableMap().Set(std::string(key), Value::String(value));
}

core::Result<Map*> MapField(Map& parent, std::string_view key, const std::string& path) {
  Value& v = parent[key];
  // Null passes because MutableMap turns it into an empty map; a string or a list is refused
  // before anything overwrites it.
  if (!v.IsNull() && !v.IsMap()) return core::Fail(path + " must be an object");
  return &v.MutableMap();
}

core::Result<List*> ListField(Map& parent, std::string_view key, const std::string& path) {
  Value& v = parent[key];
  if (!v.IsNull() && !v.IsList()) return core::Fail(path + " must be a list");
  return &v.MutableList();
}

std::string_view Text(const Map& map, std::string_view key) {
  const Value* v = map.Find(key);
  // The result is a view, so the map has to outlive it.
  return v != nullptr && v->IsString() ? v->AsString() : std::string_view();
}

}  // namespace benchvale_controller::internal::meta
