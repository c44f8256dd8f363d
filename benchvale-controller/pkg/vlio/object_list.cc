/*
 * Converts manifests between YAML nodes and objects, and puts their fields in a fixed order. On
 * the way in, ObjectList turns each node into JSON and then into a typed record, plain data or raw
 * text; on the way out, ObjectSlice turns whichever of these is set back into a node. Formatting
 * is separate: FormatFilter applies FormatDocument to each node, with the priorities that
 * FieldOrder builds once.
 */
#include "benchvale-controller/pkg/vlio/object_list.h"

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kyaml/rnode.h"
#include "platform/kyaml/stream.h"
#include "platform/yaml/convert.h"
#include "tessold/pkg/pipes/command.h"

namespace benchvale_controller::vlio {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace value = platform::value;
namespace yaml = platform::yaml;
namespace v1beta2 = api::v1beta2;
namespace apps = application::api::apps::v1alpha1;

namespace {

std::string Text(const value::Value& doc, std::string_view key) {
  // Anything but a string under the key, and a document that is no mapping, reads as empty, so
  // callers treat it like an absent field.
  const value::Value* v = doc.IsMap() ? doc.AsMap().Find(key) : nullptr;
  return v && v->IsString() ? std::string(v->AsString()) : std::string();
}

template <class T>
core::Status Decode(const std::string& json, std::optional<T>& out) {
  platform::json::DecodeOptions options;
  // Field names must match in case, so a misspelt "Spec" is not taken for "spec".
  options.bind.case_insensitive = false;
  T record;
  // The error returns before out is set, so a failed decode leaves the optional empty and the
  // caller can keep the raw text instead.
  if (core::Status err = platform::json::Unmarshal(json, record, options)) return err;
  // The type is dropped here because the record's slot already tells it; TypedData writes
  // apiVersion and kind again on the way out.
  record.type_meta = {};
  out = std::move(record);
  return {};
}

// Removes the fields that typed records write but manifests leave out: a
// zero creation time, and a "resources" key with nothing under it.
void Clean(yaml::Node& node) {
  if (node.kind == yaml::Kind::kMapping) {
    if (kyaml::RemoveField(node, "creationTimestamp")) return;
    // A key such as "resources: {}" has no content and is removed.
    if (yaml::Node* r = kyaml::Field(node, "resources"); r && r->content.empty()) {
      kyaml::RemoveField(node, "resources");
      return;
    }
  }
  for (const auto& child : node.content) Clean(*child);
}

// The record as plain data, with its registered type set.
core::Result<value::Value> TypedData(const value::Value& record, std::string api_version, std::string_view kind) {
  auto data = platform::json::ToData(record);
  if (!data) return core::Fail(data.error());
  // The type fields can be set on a map alone, so other data is refused first.
  if (!data->IsMap()) return core::Fail("unexpected record data");
  data->MutableMap().Set("apiVersion", value::Value::String(std::move(api_version)));
  data->MutableMap().Set("kind", value::Value::String(std::string(kind)));
  return data;
}

}  // namespace

namespace detail {
core::Result<std::string> NodeJSON(const yaml::Node& node) { return kyaml::ToJSON(node); }
}  // namespace detail

std::string DocumentName(const yaml::Node& node) {
  std::string file(kyaml::GetAnnotation(node, kyaml::kPathAnnotation));
  std::string_view kind = kyaml::FieldString(node, "kind");
  const yaml::Node* meta = kyaml::Field(node, "metadata");
  std::string_view name = meta ? kyaml::FieldString(*meta, "name") : std::string_view();
  // The parts that are missing drop out: a full name reads dir/a.yaml: Trial "load", and a node
  // with no path, kind or name reads document.
  std::string doc = kind.empty() ? "document" : std::string(kind);
  if (!name.empty()) doc += " \"" + std::string(name) + "\"";
  return file.empty() ? doc : file + ": " + doc;
}

bool IsTypedKind(std::string_view api_version, std::string_view kind) {
  if (api_version == v1beta2::APIVersion()) {
    return kind == "Experiment" || kind == "Trial" || kind == "ExperimentList" || kind == "TrialList";
  }
  return api_version == apps::APIVersion() && kind == "Application";
}

core::Result<RawExtension> ConvertYAMLToJSON(const yaml::Node& node) {
  auto json = kyaml::ToJSON(node);
  if (!json) return core::Fail(json.error());
  auto doc = platform::json::Parse(*json);
  if (!doc) return core::Fail(doc.error());
  std::string kind = Text(*doc, "kind");
  // The kind is required because the choice of form below depends on it; a kind that is not a
  // string counts as missing too.
  if (kind.empty()) return core::Fail("Object 'Kind' is missing in '" + *json + "'");
  std::string api_version = Text(*doc, "apiVersion");
  RawExtension out;
  // The two list kinds are typed kinds but have no record slot here, so they are kept as plain
  // data like unknown kinds.
  if (IsTypedKind(api_version, kind) && !kind.ends_with("List")) {
    core::Status err;
    if (kind == "Experiment") {
      err = Decode(*json, out.experiment);
    } else if (kind == "Trial") {
      // IsTypedKind admits three kinds that are not lists, so what is left here is Application.
      err = Decode(*json, out.trial);
    } else {
      err = Decode(*json, out.application);
    }
    // A document that does not fit its record is kept as its text; the
    // reason goes with it, for callers that need the record.
    if (err) {
      out.raw = std::move(*json);
      out.conversion_error = std::move(err);
    }
    return out;
  }
  out.object = std::move(*doc);
  return out;
}

core::Result<kyaml::NodePtr> ConvertJSONToYAML(const RawExtension& object) {
  // The error stands unless one of the forms below is set. Typed records come first and raw text
  // last, so raw is read just when no other form is there.
  core::Result<value::Value> data = core::Fail("empty object");
  if (object.experiment) {
    data = TypedData(value::Ref(*object.experiment), v1beta2::APIVersion(), "Experiment");
  } else if (object.trial) {
    data = TypedData(value::Ref(*object.trial), v1beta2::APIVersion(), "Trial");
  } else if (object.application) {
    data = TypedData(value::Ref(*object.application), apps::APIVersion(), "Application");
  } else if (object.object) {
    data = platform::json::ToData(*object.object);
  } else if (!object.raw.empty()) {
    data = platform::json::Parse(object.raw);
  }
  if (!data) return core::Fail(data.error());
  // Sorted keys make the output the same for equal data, whatever order the keys came in.
  kyaml::NodePtr node = yaml::Encode(*data, {.sort_keys = true});
  // The encoder may wrap the value in a document node; callers expect the mapping itself, so it is
  // unwrapped.
  if (node && node->kind == yaml::Kind::kDocument && !node->content.empty()) node = node->content[0];
  Clean(*node);
  return node;
}

core::Status ObjectList::Write(const kyaml::Nodes& nodes) {
  for (const auto& node : nodes) {
    auto item = ConvertYAMLToJSON(*node);
    // The first failure stops the loop, and the items added before it stay in the list.
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  return {};
}

core::Result<kyaml::Nodes> ObjectSlice::Read() {
  kyaml::Nodes out;
  for (const RawExtension& item : items) {
    auto node = ConvertJSONToYAML(item);
    // On failure the nodes built so far are dropped, so the caller gets all of them or an error.
    if (!node) return core::Fail(node.error());
    out.push_back(std::move(*node));
  }
  return out;
}

namespace {

// Each record type adds its JSON names from a base priority, in
// declaration order; a name that has a priority keeps it but still uses
// up its number.
void AddRecord(kyaml::FieldPriorities& p, const value::RecordType& type, int base) {
  int counter = base;
  for (const value::Field& f : type.fields()) {
    // Skipped and unnamed fields use up no number, unlike names that have a priority already. From
    // base 200, if the second of three names is taken, the first gets 200 and the third 202.
    if (f.skip || !f.json_named || f.json_name.empty()) continue;
    p.AddIfAbsent(f.json_name, counter);
    ++counter;
  }
}

}  // namespace

const kyaml::FieldPriorities& FieldOrder() {
  static const kyaml::FieldPriorities table = [] {
    // The order of these calls matters, because the first priority given to a name stays: the
    // toolkit's own come first, then the records from top to bottom. The bases lie 100 apart, so a
    // record's names stay in their own range as long as it has no more than 100 of them.
    kyaml::FieldPriorities p = kyaml::FieldPriorities::Toolkit();
    AddRecord(p, DescribeRecord(static_cast<const v1beta2::ExperimentSpec*>(nullptr)), 200);
    AddRecord(p, DescribeRecord(static_cast<const v1beta2::Parameter*>(nullptr)), 300);
    AddRecord(p, DescribeRecord(static_cast<const v1beta2::PatchTemplate*>(nullptr)), 400);
    AddRecord(p, DescribeRecord(static_cast<const v1beta2::Metric*>(nullptr)), 500);
    AddRecord(p, DescribeRecord(static_cast<const v1beta2::TrialSpec*>(nullptr)), 600);
    AddRecord(p, DescribeRecord(static_cast<const apps::Application*>(nullptr)), 700);
    return p;
  }();
  return table;
}

core::Status FormatDocument(yaml::Node& node) {
  std::string_view formatting = kyaml::GetAnnotation(node, tessold::pipes::kFormattingAnnotation);
  // The annotation can turn formatting off for one document; absent or "standard" means the usual
  // order, and any other value is an error, not a default.
  if (formatting == "none") return {};
  if (!formatting.empty() && formatting != "standard") {
    return core::New("formatting annotation has illegal value " + std::string(formatting));
  }
  // Without both fields the node is not taken for a resource, and its order is left alone without
  // an error.
  if (kyaml::Field(node, "apiVersion") == nullptr || kyaml::Field(node, "kind") == nullptr) return {};
  kyaml::FormatOrdered(node, FieldOrder());
  return {};
}

std::shared_ptr<kyaml::ResourceFilter> FormatFilter() {
  return std::make_shared<kyaml::FilterFunc>([](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
    // Formatting changes the nodes in place, so the same list is handed on. The first illegal
    // annotation fails the whole run, after the earlier nodes have been reordered.
    for (const auto& n : nodes) {
      if (core::Status err = FormatDocument(*n)) return core::Fail(err);
    }
    return nodes;
  });
}

}  // namespace benchvale_controller::vlio
