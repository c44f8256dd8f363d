/*
 * Turns the requested edits of a cluster into one patch value. A member that was not asked for is
 * left out, while one to be cleared is set to null, so the two must not be confused.
 * BuildClusterPatch goes through the edits in turn and uses Object to let several of them share a
 * nested member. An edit that does not parse fails the whole patch.
 */
#include "pkg/command/resources/clusters/cluster_patch.h"

#include "ambrell/pkg/ht/products.h"
#include "platform/core/strconv.h"
#include "platform/text/csv_reader.h"

namespace veltrane::command::resources::clusters {

namespace core = platform::core;
using platform::value::Value;

namespace {

// A lone "-" on the command line asks for the value to be cleared. Empty text stays an empty
// string.
Value TextOrNull(const std::string& text) { return text == "-" ? Value::Null() : Value(text); }

Value LabelsObject(const std::map<std::string, std::string>& labels) {
  Value out = Value::MakeMap();
  for (const auto& [key, value] : labels) out.MutableMap().Set(key, TextOrNull(value));
  return out;
}

// The member of patch under key, made an object when absent.
Value& Object(Value& patch, const std::string& key) {
  // Creating the member only when it is absent lets edits add up: resetting the UID and setting
  // the provider both land in one kubernetes object.
  if (Value* found = patch.MutableMap().Find(key)) return *found;
  patch.MutableMap().Set(key, Value::MakeMap());
  return *patch.MutableMap().Find(key);
}

// Only the first product in the text is used. A "-" clears name and version alike, and a name
// without a version sets the version to null, so an earlier version does not linger.
core::Result<Value> AutoScaler(const std::string& text) {
  auto products = ambrell::ht::ParseProducts({text});
  if (!products) return core::Fail(products.error());
  ambrell::ht::Products::Parts first;
  if (!products->empty()) first = products->Split(0);
  if (first.name == "-") return Value::MakeMap({{"name", Value::Null()}, {"version", Value::Null()}});
  return Value::MakeMap(
      {{"name", Value(first.name)}, {"version", first.version.empty() ? Value::Null() : Value(first.version)}});
}

// Reads the text as one CSV record, so a quoted title may contain commas. All three fields must be
// there, but the title may be empty: "general,4," gives a category without a title.
core::Result<Value> Category(const std::string& text) {
  platform::text::CsvReader reader(text);
  reader.fields_per_record = -1;
  std::vector<std::string> fields;
  auto more = reader.Read(fields);
  if (!more) return core::Fail(more.error());
  // Empty text holds no record at all.
  if (!*more) return core::Fail(platform::core::New("EOF"));
  if (fields.size() != 3) return core::Fail("instance categories must be specified as: name,ratio,title");
  auto ratio = core::ParseFloat(fields[1]);
  if (!ratio) return core::Fail(core::Wrap(ratio.error(), "instance category ratio must be a float"));
  Value category = Value::MakeMap({{"name", Value(fields[0])}, {"memoryCPURatio", Value::Float(*ratio)}});
  if (!fields[2].empty()) category.MutableMap().Set("title", Value(fields[2]));
  return category;
}

}  // namespace

core::Result<Value> BuildClusterPatch(const ClusterEdit& edit) {
  Value patch = Value::MakeMap();
  if (!edit.labels.empty()) patch.MutableMap().Set("labels", LabelsObject(edit.labels));

  if (edit.reset_uid) Object(patch, "kubernetes").MutableMap().Set("systemNamespaceUID", Value::Null());
  if (!edit.provider.empty()) Object(patch, "kubernetes").MutableMap().Set("provider", TextOrNull(edit.provider));

  if (!edit.auto_scaler.empty()) {
    auto auto_scaler = AutoScaler(edit.auto_scaler);
    if (!auto_scaler) return auto_scaler;
    patch.MutableMap().Set("autoScaler", std::move(*auto_scaler));
  }

  if (!edit.instance_category_key.empty()) {
    Object(patch, "nodeInstances").MutableMap().Set("categoryKey", TextOrNull(edit.instance_category_key));
  }
  // A reset wins over categories given in the same edit.
  if (edit.reset_instance_categories) {
    Object(patch, "nodeInstances").MutableMap().Set("categoryValues", Value::Null());
  } else if (!edit.instance_categories.empty()) {
    // Built completely before it goes into the patch; the first bad category ends the edit with
    // its error.
    Value categories = Value::MakeList();
    for (const std::string& text : edit.instance_categories) {
      auto category = Category(text);
      if (!category) return category;
      categories.MutableList().push_back(std::move(*category));
    }
    Value& instances = Object(patch, "nodeInstances");
    // Asks for the new content to replace the old instead of being merged into it. The directive
    // sits in the same object as a categoryKey set above.
    instances.MutableMap().Set("$patch", Value("replace"));
    instances.MutableMap().Set("categoryValues", std::move(categories));
  }

  // Removing a node wins over updating one. The node is identified by its name inside a
  // one-element list, and the delete directive applies to that element.
  if (!edit.remove_node.empty()) {
    patch.MutableMap().Set(
        "nodes", Value::MakeList({Value::MakeMap({{"$patch", Value("delete")}, {"name", Value(edit.remove_node)}})}));
  } else if (!edit.update_node.empty()) {
    patch.MutableMap().Set("nodes", Value::MakeList({Value::MakeMap({{"name", Value(edit.update_node)},
                                                                     {"labels", LabelsObject(edit.node_labels)}})}));
  }
  // Without any edits this is an empty object.
  return patch;
}

}  // namespace veltrane::command::resources::clusters
