#include "benchvale-controller/pkg/vlio/object_list.h"

#include "platform/json/reader.h"
#include "platform/kyaml/rnode.h"

namespace benchvale_controller::vlio {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;

namespace {
std::string Text(const platform::value::Value& doc, std::string_view key) {
  const platform::value::Value* v = doc.IsMap() ? doc.AsMap().Find(key) : nullptr;
  return v && v->IsString() ? std::string(v->AsString()) : std::string();
}
}  // namespace

core::Result<RawExtension> ConvertYAMLToJSON(const platform::yaml::Node& node) {
  auto json = platform::kyaml::ToJSON(node);
  if (!json) return core::Fail(json.error());
  auto doc = platform::json::Parse(*json);
  if (!doc) return core::Fail(doc.error());
  if (Text(*doc, "kind").empty()) return core::Fail("Object 'Kind' is missing in '" + *json + "'");
  RawExtension out;
  std::string api_version = Text(*doc, "apiVersion");
  std::string kind = Text(*doc, "kind");
  if (api_version == v1beta2::APIVersion() && (kind == "Experiment" || kind == "Trial")) {
    // Keys are matched exactly; a document that does not fit its record is
    // kept as its text.
    platform::json::DecodeOptions options;
    options.bind.case_insensitive = false;
    if (kind == "Experiment") {
      v1beta2::Experiment e;
      if (core::Status err = platform::json::Unmarshal(*json, e, options); !err) {
        e.type_meta = {};
        out.experiment = std::move(e);
        return out;
      }
    } else {
      v1beta2::Trial t;
      if (core::Status err = platform::json::Unmarshal(*json, t, options); !err) {
        t.type_meta = {};
        out.trial = std::move(t);
        return out;
      }
    }
    out.raw = std::move(*json);
    return out;
  }
  out.object = std::move(*doc);
  return out;
}

core::Status ObjectList::Write(const platform::kyaml::Nodes& nodes) {
  for (const auto& node : nodes) {
    auto item = ConvertYAMLToJSON(*node);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  return {};
}

}  // namespace benchvale_controller::vlio
