// Renders the text templates of an experiment for one trial: the patch
// templates and setup tasks' chart values, with the trial's metadata
// (.Trial.Name, .Trial.Namespace, ...) and its assignments (.Values.NAME)
// as data, and the metric queries, which also see the whole trial, the
// metric's target object and the measured interval (.Range, "300s").
//
//   auto json = RenderPatch(experiment.spec.patches[0], trial);   // JSON bytes
//   auto [query, error_query] = *RenderMetricQueries(metric, trial, target);
#pragma once

#include <string>
#include <utility>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/template/function.h"

namespace benchvale_controller::internal::tmpl {

// The functions templates may call: the general-purpose library without
// the environment functions, then "duration", "percent",
// "resourceRequests", "indexResource", four Prometheus query builders over
// pod metrics and six unit conversions ("GB" ... "KiB").
platform::tmpl::FuncMap FuncMap();

// The data metric queries see, as a template value: Trial, Target (and
// Pods, the same), StartTime, CompletionTime, Range and Values.
platform::value::Value MetricData(const api::v1beta2::Trial& trial, const platform::value::Value& target);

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
