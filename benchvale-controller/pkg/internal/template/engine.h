// Renders the text templates of an experiment for one trial: the patch
// templates and setup tasks' chart values, with the trial's metadata
// (.Trial.Name, .Trial.Namespace, ...) and its assignments (.Values.NAME)
// as data, and the metric queries, which also see the whole trial, the
// metric's target object and the measured interval (.Range, "300s").
//
//   auto json = RenderPatch(experiment.spec.patches[0], trial);   // JSON bytes
//   auto [query, error_query] = *RenderMetricQueries(metric, trial, target);
#pragma once

#include <map>
#include <string>
#include <utility>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/template/function.h"
#include "platform/value/record.h"

namespace benchvale_controller::internal::tmpl {

// The functions templates may call: the general-purpose library without
// the environment functions, then "duration", "percent",
// "resourceRequests", "indexResource", four Prometheus query builders over
// pod metrics and six unit conversions ("GB" ... "KiB").
platform::tmpl::FuncMap FuncMap();

// The data of patch and chart value templates: .Trial is the trial's
// metadata and .Values its assignments. Both are records, as templates see
// them: a misspelt field (.Value, .Trial.Nmae) fails the rendering with
// "can't evaluate field", and only a missing key of .Values renders as
// "<no value>".
struct PatchData {
  api::v1beta2::ObjectMeta trial;
  std::map<std::string, platform::value::Value> values;  // an int32 or a text
};
PatchData NewPatchData(const api::v1beta2::Trial& trial);

// The data of metric queries: the whole trial, the metric's target object
// (also as .Pods), the trial's start and completion times, the measured
// interval in whole seconds ("300s") and the assignments.
struct MetricData {
  api::v1beta2::Trial trial;
  platform::value::Value target;
  platform::value::TimeValue start_time;
  platform::value::TimeValue completion_time;
  std::string range;
  std::map<std::string, platform::value::Value> values;

  platform::value::Value Pods() const { return target; }
};
MetricData NewMetricData(const api::v1beta2::Trial& trial, const platform::value::Value& target);

const platform::value::RecordType& DescribeRecord(const PatchData*);
const platform::value::RecordType& DescribeRecord(const MetricData*);

// The chart value's text rendered under the value's name.
platform::core::Result<std::string> RenderHelmValue(const api::v1beta2::HelmValue& value,
                                                    const api::v1beta2::Trial& trial);

// The metric's query and error query (empty when it has none), rendered
// under the metric's name; the first error stops it.
platform::core::Result<std::pair<std::string, std::string>> RenderMetricQueries(const api::v1beta2::Metric& metric,
                                                                                const api::v1beta2::Trial& trial,
                                                                                const platform::value::Value& target);

// The patch text rendered and converted from YAML to JSON; an empty
// rendering gives "null".
platform::core::Result<std::string> RenderPatch(const api::v1beta2::PatchTemplate& patch,
                                                const api::v1beta2::Trial& trial);

}  // namespace benchvale_controller::internal::tmpl
