/*
 * Folds values documents from left to right into one map: Flatten decodes each node and MergeMaps
 * lays it over the result so far.
 */
#include "tessold/pkg/pipes/helm_values.h"

#include "platform/yaml/convert.h"

namespace tessold::pipes {

using platform::value::Value;

Value HelmValues::MergeMaps(const Value& a, const Value& b) {
  Value out = a.IsMap() ? a : Value::MakeMap();
  if (!b.IsMap()) return out;
  for (const auto& [key, bv] : b.AsMap()) {
    const Value* av = out.AsMap().Find(key);
    if (bv.IsMap() && av != nullptr && av->IsMap()) {
      // av points into out, so the merged map is finished before Set replaces that entry.
      Value inner = MergeMaps(*av, bv);
      out.MutableMap().Set(key, std::move(inner));
    } else {
      // Lists are replaced whole, and a null overwrites the old value rather than removing the
      // key.
      out.MutableMap().Set(key, bv);
    }
  }
  return out;
}

std::shared_ptr<kyaml::ResourceFilter> HelmValues::Flatten() {
  return std::make_shared<kyaml::FilterFunc>([](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
    Value merged = Value::MakeMap();
    for (const kyaml::NodePtr& node : nodes) {
      auto v = platform::yaml::Decode(*node);
      if (!v) return core::Fail(v.error());
      // A null document passes and adds nothing, since MergeMaps returns its first map when b is
      // no map.
      if (!v->IsMap() && !v->IsNull()) return core::Fail("values document is not a map");
      merged = MergeMaps(merged, *v);
    }
    return kyaml::Nodes{platform::yaml::Encode(merged)};
  });
}

}  // namespace tessold::pipes
