/*
 * Rewrites the YAML nodes of an Experiment in place. MigrateFilter::Filter walks a fixed table of
 * steps and tests each guard against the document as the step before left it, so the apiVersion
 * one step writes is what lets the next one match. The steps hand lists of node functions to Run,
 * which applies them in turn to the same root; Step fits the per-element work on parameters and
 * metrics into those lists. An error ends the walk at once, and edits made before it stay in the
 * nodes.
 */
#include "benchvale-controller/pkg/experiment/migrate.h"

#include <re2/re2.h>

#include "ambrell/pkg/veltrane/profile.h"
#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "benchvale-controller/pkg/application/migrate.h"
#include "benchvale-controller/pkg/vlio/filters.h"
#include "platform/core/format.h"
#include "platform/url/escape.h"
#include "platform/yaml/node.h"

namespace benchvale_controller::experiment {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace yaml = platform::yaml;
using kyaml::NodePtr;
using vlio::Fn;

std::string LegacyGroupName() { return std::string(ambrell::veltrane::kLegacyProductDomain); }

namespace {

// Each function gets the same node, not the result of the one before, so a step counts only
// through what it changes in place. The first error ends the list, and changes already made are
// not undone.
core::Status Run(const NodePtr& node, const std::vector<kyaml::NodeFn>& tees) {
  for (const auto& t : tees) {
    auto r = t(node);
    if (!r) return r.error();
  }
  return {};
}

// Quoting escapes the dots, so the domain can be put into a pattern and match only itself:
// unescaped, a.b would also match axb.
std::string EscapedLegacyDomain() { return RE2::QuoteMeta(std::string(ambrell::veltrane::kLegacyProductDomain)); }

// The fields of a legacy metric that decide how its URL migrates.
struct MigrateMetric {
  std::string name;
  std::string type;
  std::string scheme;
  bool has_selector = false;
  // matchLabels of the selector, when it is exactly app: prometheus.
  bool prometheus_selector = false;
};

core::Result<MigrateMetric> ReadMetric(const NodePtr& metric) {
  MigrateMetric m;
  if (metric->kind != yaml::Kind::kMapping) return core::Fail(kyaml::WrongNodeKind("MappingNode", *metric));
  m.name = kyaml::FieldString(*metric, "name");
  m.type = kyaml::FieldString(*metric, "type");
  m.scheme = kyaml::FieldString(*metric, "scheme");
  const yaml::Node* selector = kyaml::Field(*metric, "selector");
  // A selector that is missing or written as null counts as none, so it leaves has_selector false
  // and does not get a Prometheus metric refused later.
  if (selector && !(selector->kind == yaml::Kind::kScalar && selector->ShortTag() == yaml::kNullTag)) {
    if (selector->kind != yaml::Kind::kMapping) {
      return core::Fail("error unmarshaling JSON: while decoding JSON: json: cannot unmarshal " +
                        std::string(selector->kind == yaml::Kind::kSequence ? "array" : "string") +
                        " into Go struct field migrateMetric.selector of type v1.LabelSelector");
    }
    m.has_selector = true;
    const yaml::Node* labels = kyaml::Field(*selector, "matchLabels");
    // A mapping keeps keys and values side by side in content, so a size of 2 means a single pair:
    // {app: prometheus} passes, while {app: prometheus, tier: x} has 4 entries and does not.
    if (labels && labels->kind == yaml::Kind::kMapping && labels->content.size() == 2 &&
        labels->content[0]->value.view() == "app" && labels->content[1]->value.view() == "prometheus") {
      m.prometheus_selector = true;
    }
  }
  return m;
}

// The old values are read into m first and the edits are only queued in tees. The branches
// therefore test the type as it was written, even when a queued edit changes it, and a refusal
// returns before the metric has been touched.
core::Status MigrateMetricV1alpha1(const NodePtr& metric) {
  auto m = ReadMetric(metric);
  if (!m) return m.error();
  std::vector<kyaml::NodeFn> tees;
  if (m->type == "local") tees.push_back(kyaml::Tee({kyaml::SetString("type", "kubernetes")}));
  if (m->type == "pods") {
    tees.push_back(kyaml::Tee({kyaml::Clear("type")}));
    auto target = yaml::MakeMapping();
    (void)kyaml::SetField(*target, "kind", kyaml::String("PodList"));
    tees.push_back(kyaml::Tee({kyaml::SetField("target", target)}));
  }
  if (m->type == "jsonpath") {
    return core::Errorf(
        "the JSON Path metric %q cannot be migrated, you must manually set the `url` field to JSON endpoint", m->name);
  } else if (m->type == "prometheus") {
    // A Prometheus metric passes with no selector or with app: prometheus. With another one, say
    // app: my-prom, the migration stops here and asks for a url.
    if (m->has_selector && !m->prometheus_selector) {
      return core::Errorf(
          "the Prometheus metric %q cannot be migrated, you must manually set the `url` field to the address of the "
          "Prometheus server",
          m->name);
    }
    // The selector has to go before the rename below, which would otherwise carry it over into
    // target.
    if (m->has_selector) tees.push_back(kyaml::Tee({kyaml::Clear("selector")}));
    tees.push_back(kyaml::Tee({kyaml::Clear("url")}));
  } else if (m->type == "datadog") {
    // The scheme of a Datadog metric holds its aggregator, which moves into the query of the url:
    // avg gives ?aggregator=avg. Escaping keeps a character such as & from splitting the query.
    // The value comes from m, so clearing the scheme field further down does not affect it.
    tees.push_back(kyaml::Tee({kyaml::SetString("url", "?aggregator=" + platform::url::QueryEscape(m->scheme))}));
  } else {
    // The types local and pods end here too, since their own tests above are not part of this
    // chain; they lose their url as well.
    tees.push_back(kyaml::Tee({kyaml::Clear("url")}));
  }
  tees.push_back(kyaml::Tee({Fn(vlio::FieldRenamer{"selector", "target"})}));
  tees.push_back(kyaml::Tee({kyaml::Clear("path")}));
  tees.push_back(kyaml::Tee({kyaml::Clear("port")}));
  tees.push_back(kyaml::Tee({kyaml::Clear("scheme")}));
  return Run(metric, tees);
}

// A range is removed only where a list of values takes its place. With values [a, b] both min and
// max go; with values absent, null, empty or ending in a null element they stay.
core::Status TrimParameterRange(const NodePtr& parameter) {
  auto values = kyaml::Pipe(parameter, {kyaml::Get("values")});
  if (!values) return values.error();
  if (kyaml::IsNullNode(*values)) return {};
  if ((*values)->kind != yaml::Kind::kSequence) return kyaml::WrongNodeKind("SequenceNode", **values);
  if ((*values)->content.empty() || kyaml::IsNullNode(NodePtr((*values)->content.back()))) return {};
  return Run(parameter, {kyaml::Tee({kyaml::Clear("min")}), kyaml::Tee({kyaml::Clear("max")})});
}

// A node function from a status step over the node.
kyaml::NodeFn Step(core::Status (*fn)(const NodePtr&)) {
  return [fn](const NodePtr& n) -> core::Result<NodePtr> {
    // A Status is true when it holds an error. On success the element itself is passed on, already
    // changed in place.
    if (core::Status err = fn(n)) return core::Fail(err);
    return n;
  };
}

// Removes the spaces at the end of every line of a scalar.
core::Result<NodePtr> TrimTrailingSpaces(const NodePtr& node) {
  if (node->kind != yaml::Kind::kScalar) return core::Fail(kyaml::WrongNodeKind("ScalarNode", *node));
  std::string text(node->value.view());
  // With (?m) the $ matches at the end of each line and not just at the end of the text, so "a
  // \nb " becomes "a\nb". Only spaces match; tabs stay.
  static const RE2 kTrailing("(?m) +$");
  RE2::GlobalReplace(&text, kTrailing, "");
  node->value = text;
  return node;
}

}  // namespace

// A spec.template field is taken as the mark of a v1alpha1 document. Relabelling is all that
// happens here: the next step in Filter then matches and does the rewriting. Without the field the
// node goes back unchanged.
core::Result<NodePtr> MayNeedConversionFromV1alpha1(const NodePtr& node) {
  auto t = kyaml::Pipe(node, {kyaml::Get("spec"), kyaml::Get("template")});
  if (!t) return core::Fail(t.error());
  if (!kyaml::IsNullNode(*t)) {
    if (auto r = kyaml::SetString("apiVersion", LegacyGroupName() + "/v1alpha1")(node); !r) return r;
  }
  return node;
}

// Comments on template are cleared before the field is renamed, because the clearer looks for it
// by that name. The new apiVersion is written last, so a metric that cannot be migrated leaves the
// old version on the document, though earlier edits remain in it.
core::Result<NodePtr> MigrateExperimentV1alpha1(const NodePtr& node) {
  core::Status err = Run(
      node, {
                kyaml::Tee({kyaml::Get("spec"), Fn(vlio::CommentClearer{.name = "template", .line_comment = "# trial"}),
                            kyaml::Get("spec"), Fn(vlio::CommentClearer{.name = "template", .line_comment = "# job"}),
                            kyaml::Get("spec"), Fn(vlio::CommentClearer{.name = "template", .line_comment = "# pod"})}),
                kyaml::Tee({kyaml::Get("spec"), Fn(vlio::FieldRenamer{"template", "trialTemplate"}), kyaml::Get("spec"),
                            Fn(vlio::FieldRenamer{"template", "jobTemplate"})}),
                kyaml::Tee({kyaml::GetPath({"spec", "parameters"}), kyaml::ForEachElement(Step(TrimParameterRange))}),
                kyaml::Tee({kyaml::GetPath({"spec", "metrics"}), kyaml::ForEachElement(Step(MigrateMetricV1alpha1))}),
                kyaml::Tee({kyaml::SetString("apiVersion", LegacyGroupName() + "/v1beta1")}),
            });
  if (err) return core::Fail(err);
  return node;
}

core::Result<NodePtr> MigrateExperimentV1beta1(const NodePtr& node) {
  // The pattern asks for the legacy domain and a slash and takes any rest, so a condition type
  // without that domain is left alone.
  std::string legacy_types = EscapedLegacyDomain() + "/.*";
  // Both filters run on the same matched scalar: the first strips the old prefix, the second puts
  // the current one in front, and the part after the prefix survives. In the reverse order the old
  // prefix would no longer be at the front to be stripped.
  std::vector<kyaml::NodeFn> move_prefix = {Fn(vlio::PrefixClearer{vlio::LegacyPrefix()}),
                                            kyaml::PrefixSetter(vlio::CurrentPrefix())};
  core::Status err =
      Run(node, {
                    kyaml::Tee({Fn(vlio::MigrateMetadataFilter{})}),
                    kyaml::Tee({kyaml::GetPath({"spec", "trialTemplate"}), Fn(vlio::MigrateMetadataFilter{}),
                                kyaml::GetPath({"spec", "jobTemplate"}), Fn(vlio::MigrateMetadataFilter{}),
                                kyaml::GetPath({"spec", "template"}), Fn(vlio::MigrateMetadataFilter{})}),
                    Fn(vlio::TeeMatchedFilter{.path = {"spec", "patches", "[patch=]", "readinessGates",
                                                       "[conditionType=" + legacy_types + "]", "conditionType"},
                                              .filters = move_prefix}),
                    Fn(vlio::TeeMatchedFilter{.path = {"spec", "trialTemplate", "spec", "readinessGates", "[kind=]",
                                                       "conditionTypes", "[=" + legacy_types + "]"},
                                              .filters = move_prefix}),
                    kyaml::Tee({kyaml::SetString("apiVersion", api::v1beta2::APIVersion())}),
                });
  if (err) return core::Fail(err);
  return node;
}

core::Result<NodePtr> MigrateExperimentV1beta2(const NodePtr& node) {
  std::string chart = internal::registry::DefaultPrometheusChart();
  // The order counts. The second filter turns a task whose args begin with prometheus and $(MODE)
  // into one with the chart ../prometheus; the third replaces that path with the default chart.
  // Converted tasks and tasks that already named ../prometheus thus end up alike.
  core::Status err = Run(
      node,
      {
          Fn(vlio::TeeMatchedFilter{.path = {"spec", "patches", "[patch=]", "patch"}, .filters = {TrimTrailingSpaces}}),
          Fn(vlio::TeeMatchedFilter{
              .path = {"spec", "trialTemplate", "spec", "setupTasks", "[=]"},
              .filters = {kyaml::Has({kyaml::Get("args"),
                                      kyaml::Has({kyaml::Element(0), kyaml::ScalarEquals("prometheus")}),
                                      kyaml::Has({kyaml::Element(1), kyaml::ScalarEquals("$(MODE)")})}),
                          kyaml::Tee({kyaml::Clear("args")}),
                          kyaml::Tee({kyaml::SetString("helmChart", "../prometheus")})}}),
          Fn(vlio::TeeMatchedFilter{
              .path = {"spec", "trialTemplate", "spec", "setupTasks", "[helmChart=\\.\\./prometheus]"},
              .filters = {kyaml::SetString("helmChart", chart)}}),
      });
  if (err) return core::Fail(err);

  // Tasks without a name are named by position, or "prometheus" for the
  // built-in chart; a name given by the author stays.
  auto tasks = kyaml::Pipe(node, {kyaml::GetPath({"spec", "trialTemplate", "spec", "setupTasks"})});
  if (!tasks) return core::Fail(tasks.error());
  if (kyaml::IsNullNode(*tasks)) return node;
  if ((*tasks)->kind != yaml::Kind::kSequence) return core::Fail(kyaml::WrongNodeKind("SequenceNode", **tasks));
  // Named tasks are counted as well, so the number is the place in the list: an unnamed task, one
  // named db and another unnamed one become setup-task-1, db and setup-task-3.
  int n = 0;
  for (size_t i = 0; i < (*tasks)->content.size(); ++i) {
    ++n;
    NodePtr task = (*tasks)->content[i];
    if (task->kind != yaml::Kind::kMapping) return core::Fail(kyaml::WrongNodeKind("MappingNode", *task));
    if (!kyaml::FieldString(*task, "name").empty()) continue;
    // The comparison relies on the filters above having put the default chart in place; a task
    // that came in with ../prometheus is named prometheus for that reason.
    std::string name =
        kyaml::FieldString(*task, "helmChart") == chart ? "prometheus" : core::Sprintf("setup-task-%d", n);
    if (core::Status e = kyaml::SetField(*task, "name", kyaml::String(name))) return core::Fail(e);
  }
  return node;
}

core::Result<NodePtr> MigrateFilter::Filter(const NodePtr& node) const {
  struct Guarded {
    std::string group, version;
    core::Result<NodePtr> (*step)(const NodePtr&);
  };
  // The rows must stay in version order. A v1alpha1 document matches the second row, is v1beta1
  // when the third is tested and carries the current apiVersion by the fourth; with rows swapped
  // it would stop half way.
  const Guarded steps[] = {
      {LegacyGroupName(), "", MayNeedConversionFromV1alpha1},
      {LegacyGroupName(), "v1alpha1", MigrateExperimentV1alpha1},
      {LegacyGroupName(), "v1beta1", MigrateExperimentV1beta1},
      {api::v1beta2::GroupName(), std::string(api::v1beta2::kVersion), MigrateExperimentV1beta2},
  };
  for (const Guarded& g : steps) {
    // A document that no row matches, such as one of another kind, passes through unchanged.
    auto match = application::IsKind(node, g.group, g.version, "Experiment");
    if (!match) return core::Fail(match.error());
    if (!*match) continue;
    if (auto r = g.step(node); !r) return core::Fail(r.error());
  }
  return node;
}

}  // namespace benchvale_controller::experiment
