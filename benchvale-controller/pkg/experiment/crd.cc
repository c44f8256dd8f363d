/*
 * Generates the Experiment custom resource definition by walking the descriptions of the C++
 * records. Build assembles the document and calls RecordSchema for the spec and the status;
 * RecordSchema asks TypeSchema for each field, and TypeSchema calls back into RecordSchema for
 * nested records. Types are told apart by their Go names, with Records as the lookup table for the
 * known ones. The finished value is built once and shared by both public functions.
 */
#include "benchvale-controller/pkg/experiment/crd.h"

#include <map>
#include <set>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "benchvale-controller/pkg/internal/meta/schema.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::experiment {

namespace value = platform::value;
namespace v1beta2 = api::v1beta2;
using value::Value;

namespace {

// An optional sign, a decimal number and at most one suffix: binary such as Gi, a single letter,
// or an exponent. "2Gi", ".5", "2k" and "1e3" match; "2x" does not, and neither does "2K", since a
// capital K needs the i.
constexpr std::string_view kQuantityPattern =
    R"(^(\+|-)?(([0-9]+(\.[0-9]*)?)|(\.[0-9]+))(([KMGTPE]i)|[numkMGTPE]|([eE](\+|-)?(([0-9]+(\.[0-9]*)?)|(\.[0-9]+))))?$)";

// The null pointer is never followed; it only carries the type by which the right DescribeRecord
// is chosen. The address of the result is kept, so the description must outlive its users.
template <class T>
const value::RecordType* R() {
  return &DescribeRecord(static_cast<const T*>(nullptr));
}

// Keyed by the Go name that fields report as their type. A record missing from this list gets no
// error: TypeSchema falls back to an open object and its fields go unchecked, so a new nested
// record has to be added here. The transparent comparison allows lookup by string_view without
// building a string.
const std::map<std::string, const value::RecordType*, std::less<>>& Records() {
  static const auto m = [] {
    std::map<std::string, const value::RecordType*, std::less<>> out;
    for (const value::RecordType* t : {R<v1beta2::ObjectMeta>(),
                                       R<v1beta2::LabelSelectorRequirement>(),
                                       R<v1beta2::LabelSelector>(),
                                       R<v1beta2::ObjectReference>(),
                                       R<v1beta2::LocalObjectReference>(),
                                       R<v1beta2::Optimization>(),
                                       R<v1beta2::Parameter>(),
                                       R<v1beta2::OrderConstraint>(),
                                       R<v1beta2::SumConstraintParameter>(),
                                       R<v1beta2::SumConstraint>(),
                                       R<v1beta2::Constraint>(),
                                       R<v1beta2::ResourceTarget>(),
                                       R<v1beta2::Metric>(),
                                       R<v1beta2::PatchReadinessGate>(),
                                       R<v1beta2::PatchTemplate>(),
                                       R<v1beta2::NamespaceTemplateSpec>(),
                                       R<v1beta2::Assignment>(),
                                       R<v1beta2::Value>(),
                                       R<v1beta2::HelmValueSource::ParameterSelector>(),
                                       R<v1beta2::HelmValueSource>(),
                                       R<v1beta2::HelmValue>(),
                                       R<v1beta2::HelmValuesFromSource>(),
                                       R<v1beta2::SetupTask>(),
                                       R<v1beta2::TrialReadinessGate>(),
                                       R<v1beta2::TrialSpec>(),
                                       R<v1beta2::TrialTemplateSpec>(),
                                       R<v1beta2::Condition>(),
                                       R<v1beta2::ExperimentSpec>(),
                                       R<v1beta2::ExperimentStatus>()}) {
      out.emplace(t->name(), t);
    }
    return out;
  }();
  return m;
}

Value Map(std::initializer_list<std::pair<std::string, Value>> entries) {
  Value v = Value::MakeMap();
  for (const auto& [k, e] : entries) v.MutableMap().Set(k, e);
  return v;
}

Value Str(std::string_view s) { return Value::String(std::string(s)); }

// In JSON Schema a pattern constrains strings only, so with quantity set the integer 2 still
// passes, "2Gi" passes by the pattern and "2x" fails. An unquoted 1.5 is neither an integer nor a
// string and matches no alternative.
Value IntOrString(bool quantity) {
  Value any = Value::MakeList();
  any.MutableList().push_back(Map({{"type", Str("integer")}}));
  any.MutableList().push_back(Map({{"type", Str("string")}}));
  Value v = Map({{"anyOf", any}, {"x-kubernetes-int-or-string", Value(true)}});
  if (quantity) v.MutableMap().Set("pattern", Str(kQuantityPattern));
  return v;
}

// The fallback for data whose shape is not known here: it must be an object, but the API server
// keeps its unknown fields instead of pruning them.
Value KeptObject() { return Map({{"type", Str("object")}, {"x-kubernetes-preserve-unknown-fields", Value(true)}}); }

// Declared ahead because TypeSchema and RecordSchema call each other. The recursion ends only if
// no record contains itself, directly or through a list, map or pointer.
Value RecordSchema(const value::RecordType& type, const std::string& owner);

// The schema of a Go type name, as the record fields declare them. Data
// held generically takes the shape its JSON name has in Kubernetes.
Value TypeSchema(std::string_view go, std::string_view json_name) {
  while (go.starts_with("*")) go.remove_prefix(1);
  // The type says nothing about the data here, so the field's JSON name decides. A name outside
  // the table gives an open object.
  if (go == "interface {}") {
    // The published Kubernetes schemas of the core types held as data.
    static const std::map<std::string_view, std::string_view> kCore = {
        {"jobTemplate", "io.k8s.api.batch.v1.JobTemplateSpec"},
        {"setupVolumes", "io.k8s.api.core.v1.Volume"},
        {"setupDefaultRules", "io.k8s.api.rbac.v1.PolicyRule"},
        {"env", "io.k8s.api.core.v1.EnvVar"},
        {"volumeMounts", "io.k8s.api.core.v1.VolumeMount"},
        {"ownerReferences", "io.k8s.apimachinery.pkg.apis.meta.v1.OwnerReference"},
    };
    auto it = kCore.find(json_name);
    if (it == kCore.end()) return KeptObject();
    Value schema = internal::meta::ExpandedSchema(it->second);
    // jobTemplate holds a single object; the other names in the table hold lists, so their schema
    // describes one element and is wrapped in an array.
    if (json_name == "jobTemplate") return schema;
    return Map({{"type", Str("array")}, {"items", schema}});
  }
  // A byte slice is excluded because JSON carries it as a base64 string, handled below. Elements
  // are resolved with an empty name, so generic elements become open objects: "[]interface {}"
  // gives an array of those.
  if (go.starts_with("[]") && go != "[]uint8") {
    return Map({{"type", Str("array")}, {"items", TypeSchema(go.substr(2), "")}});
  }
  if (go.starts_with("map[string]")) {
    // The 11 characters dropped are "map[string]", which leaves the value type:
    // "map[string]string" gives an object whose additional properties are strings.
    return Map({{"type", Str("object")}, {"additionalProperties", TypeSchema(go.substr(11), "")}});
  }
  if (go == "string") return Map({{"type", Str("string")}});
  if (go == "[]uint8") return Map({{"type", Str("string")}, {"format", Str("byte")}});
  if (go == "bool") return Map({{"type", Str("boolean")}});
  // int32_t is the C++ int, whose Go name is "int".
  if (go == "int32" || go == "int") return Map({{"type", Str("integer")}, {"format", Str("int32")}});
  if (go == "int64") return Map({{"type", Str("integer")}, {"format", Str("int64")}});
  if (go == "intstr.IntOrString") return IntOrString(false);
  if (go == "resource.Quantity") return IntOrString(true);
  if (go == "v1.Time") return Map({{"type", Str("string")}, {"format", Str("date-time")}});
  if (go == "v1.Duration") return Map({{"type", Str("string")}});
  // Reached only after the built-in names have failed to match. A record is expanded in place,
  // since the schema uses no references.
  auto it = Records().find(go);
  if (it != Records().end()) return RecordSchema(*it->second, std::string(json_name));
  return KeptObject();
}

// Makes one property per data field, in the order the record declares them, and collects the
// required names in the same order.
Value RecordSchema(const value::RecordType& type, const std::string& owner) {
  Value properties = Value::MakeMap();
  Value required = Value::MakeList();
  for (const value::RecordType::DataField& f : type.DataFields()) {
    const value::Field& field = f.path.field();
    properties.MutableMap().Set(f.name, TypeSchema(field.access->GoType(), f.name));
    // Pointers are optional even when they are always written. The record test compares the whole
    // type name, so a list of records, whose name starts with "[]", is not exempt: that is how
    // parameters and metrics come to be required in the spec.
    bool pointer = field.access->GoType().starts_with("*");
    // Fields always written are required, except nested records, which
    // may be missing in a manifest.
    if (!f.omitempty && !pointer && !Records().contains(field.access->GoType())) {
      required.MutableList().push_back(Str(f.name));
    }
  }
  (void)owner;
  Value out = Map({{"type", Str("object")}, {"properties", properties}});
  // Left out when empty, because the schema dialect of OpenAPI v3 wants at least one name in this
  // list.
  if (!required.AsList().empty()) out.MutableMap().Set("required", required);
  return out;
}

// Wraps the generated spec and status schemas in the definition. Metadata stays a bare object, as
// the API server validates object metadata itself.
Value Build() {
  Value schema = Map({{"type", Str("object")}});
  Value props = Map({{"apiVersion", Map({{"type", Str("string")}})},
                     {"kind", Map({{"type", Str("string")}})},
                     {"metadata", Map({{"type", Str("object")}})},
                     {"spec", RecordSchema(*R<v1beta2::ExperimentSpec>(), "spec")},
                     {"status", RecordSchema(*R<v1beta2::ExperimentStatus>(), "status")}});
  schema.MutableMap().Set("properties", props);
  // Kubernetes requires exactly one storage version, and this is the only version. The empty
  // status map is enough to enable the status subresource, after which updates to the main
  // resource ignore changes to status.
  Value version = Map({{"name", Str(v1beta2::kVersion)},
                       {"served", Value(true)},
                       {"storage", Value(true)},
                       {"subresources", Map({{"status", Value::MakeMap()}})}});
  // Makes `kubectl get` show the phase as a column.
  Value column = Map({{"name", Str("Status")}, {"type", Str("string")}, {"jsonPath", Str(".status.phase")}});
  Value columns = Value::MakeList();
  columns.MutableList().push_back(column);
  version.MutableMap().Set("additionalPrinterColumns", columns);
  version.MutableMap().Set("schema", Map({{"openAPIV3Schema", schema}}));
  Value versions = Value::MakeList();
  versions.MutableList().push_back(version);
  Value shortNames = Value::MakeList();
  shortNames.MutableList().push_back(Str("exp"));
  // Kubernetes requires the definition's name to be the plural, a dot and the group, so the
  // metadata name, the group and the plural below have to change together.
  return Map({{"apiVersion", Str("apiextensions.k8s.io/v1")},
              {"kind", Str("CustomResourceDefinition")},
              {"metadata", Map({{"name", Str("experiments." + v1beta2::GroupName())}})},
              {"spec", Map({{"group", Str(v1beta2::GroupName())},
                            {"names", Map({{"kind", Str("Experiment")},
                                           {"listKind", Str("ExperimentList")},
                                           {"plural", Str("experiments")},
                                           {"singular", Str("experiment")},
                                           {"shortNames", shortNames}})},
                            {"scope", Str("Namespaced")},
                            {"versions", versions}})}});
}

}  // namespace

// Built on the first call; the reference stays valid from then on.
const Value& ExperimentCRD() {
  static const Value crd = Build();
  return crd;
}

// Sorting is off so that the text keeps the order in which the document was put together.
std::string ExperimentCRDText() { return platform::yaml::Marshal(ExperimentCRD(), {.sort_keys = false}); }

}  // namespace benchvale_controller::experiment
